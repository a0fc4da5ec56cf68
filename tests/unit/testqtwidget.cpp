#include <QtTest>

class Testtestqtwidget : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Testtestqtwidget)
#include "testqtwidget.moc"
