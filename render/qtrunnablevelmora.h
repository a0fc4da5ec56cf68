#ifndef QTRUNNABLEVELMORA_H
#define QTRUNNABLEVELMORA_H

#include <QRunnable>
#include <QScopedPointer>

class CWaveKernel;
class QtVelmora;

// One horizontal band of the view's frames. The view owns it and has it run
// once per frame, so the band's working memory is allocated once and reused.
class QtRunnableVelmora : public QRunnable
{
public:
    QtRunnableVelmora(QtVelmora *view, const int &first, const int &end);
    ~QtRunnableVelmora() override;

    void run() override;

private:
    QtVelmora *m_view;
    int m_first;
    int m_end;
    QScopedPointer<CWaveKernel> m_kernel;
};

#endif // QTRUNNABLEVELMORA_H
