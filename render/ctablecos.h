#ifndef CTABLECOS_H
#define CTABLECOS_H

#include "ctable.h"

// One period of the cosine; complete once constructed.
class CTableCos : public CTable
{
public:
    CTableCos();

    void fill() override;
};

#endif // CTABLECOS_H
