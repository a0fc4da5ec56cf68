#ifndef QTRUNNABLEVELMORA_H
#define QTRUNNABLEVELMORA_H

#include <QRunnable>

class QtVelmora;

// One horizontal band of one frame; the pool deletes it once it has run.
class QtRunnableVelmora : public QRunnable
{
public:
    QtRunnableVelmora(QtVelmora *view, const int &first, const int &end);

    void run() override;

private:
    QtVelmora *m_view;
    int m_first;
    int m_end;
};

#endif // QTRUNNABLEVELMORA_H
