#ifndef QTVELMORA_H
#define QTVELMORA_H

#include "qtwidget.h"

#include <QPair>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

#include <condition_variable>
#include <mutex>

class CSource;
class CTableSin;
class QThreadPool;

// The wave view: 1 to 20 sources whose rings are blended into the frame
// image, computed in horizontal bands on a private thread pool.
class QtVelmora : public QtWidget
{
    Q_OBJECT

public:
    explicit QtVelmora(QWidget *parent = nullptr);
    ~QtVelmora() override;

    void computeFrame() override;

    // Renders rows [first, end) of the frame image; runs on a pool thread
    // while the GUI thread waits for the whole frame.
    void renderRows(const int &first, const int &end);

    // One band of the frame being computed: renderRows, then a report that
    // it is done. Runs on a pool thread; called only by the band tasks.
    void renderBand(const int &first, const int &end);

    // Rows [first, end) of band i when h rows are split into n bands.
    static QPair<int, int> bandRange(const int &i, const int &h, const int &n);

    double phase() const { return m_phase; }
    // Lets tests and long-run checks jump to any point of the animation.
    void setPhase(const double &phase) { m_phase = phase; }
    int bandCount() const { return m_bands; }
    void setBandCount(const int &bands) { m_bands = bands; }
    const QVector<QSharedPointer<CSource>> &sources() const { return m_sources; }
    // The program never changes the number of sources of a view; tests and
    // benchmarks use this to study a chosen number. New sources are placed
    // for the current frame image.
    void setSourceCount(const int &count);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadSettings();
    void saveSettings();

    int m_bands;
    double m_phase;
    QScopedPointer<CTableSin> m_table;
    QScopedPointer<QThreadPool> m_pool;
    QVector<QSharedPointer<CSource>> m_sources;
    // The frame's bands still running. The toolkit's waitForDone() would
    // also stop and join every pool thread, so each frame would start new
    // ones: 50 threads a second, and a heap that keeps growing.
    std::mutex m_frameMutex;
    std::condition_variable m_frameDone;
    int m_pendingBands = 0;
};

#endif // QTVELMORA_H
