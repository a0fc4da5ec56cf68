#ifndef QTVELMORA_H
#define QTVELMORA_H

#include "view/qtwidget.h"

#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

class CBandScheduler;
class CSource;
class CTableSin;

// The wave view: 1 to 20 sources whose rings are blended into the frame
// image, computed in horizontal bands, one for each thread the machine runs
// at once, by its band scheduler.
class QtVelmora : public QtWidget
{
    Q_OBJECT

public:
    explicit QtVelmora(QWidget *parent = nullptr);
    ~QtVelmora() override;

    void computeFrame() override;

    double phase() const { return m_phase; }
    int bandCount() const { return m_bands; }
    const QVector<QSharedPointer<CSource>> &sources() const { return m_sources; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Tests and benchmarks set the phase, the band count and the number of
    // sources, which the program never changes, through this class.
    friend class QtVelmoraProbe;

    void loadSettings();
    void saveSettings();

    int m_bands;
    double m_phase;
    QScopedPointer<CTableSin> m_table;
    // Owns the thread pool and the band tasks.
    QScopedPointer<CBandScheduler> m_scheduler;
    QVector<QSharedPointer<CSource>> m_sources;
};

#endif // QTVELMORA_H
