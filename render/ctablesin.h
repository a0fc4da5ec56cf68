#ifndef CTABLESIN_H
#define CTABLESIN_H

#include "ctable.h"

// One period of the sine; complete once constructed.
class CTableSin : public CTable
{
public:
    CTableSin();

    void fill() override;
};

#endif // CTABLESIN_H
