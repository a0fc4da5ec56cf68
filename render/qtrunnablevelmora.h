#ifndef QTRUNNABLEVELMORA_H
#define QTRUNNABLEVELMORA_H

#include <QRunnable>
#include <QScopedPointer>

class CWaveKernel;
struct CWaveFrame;

// One horizontal band of a view's frames. The view owns it and has it run
// once per frame, so the band's working memory is allocated once and reused.
// Each run renders the band's rows from the view's description of the frame
// being computed, and from nothing else.
class QtRunnableVelmora : public QRunnable
{
public:
    // The description is the view's; the task only reads it, anew each run.
    QtRunnableVelmora(const CWaveFrame *frame, const int &first, const int &end);
    ~QtRunnableVelmora() override;

    void run() override;

private:
    const CWaveFrame *m_frame;
    int m_first;
    int m_end;
    QScopedPointer<CWaveKernel> m_kernel;
};

#endif // QTRUNNABLEVELMORA_H
