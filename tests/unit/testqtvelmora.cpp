#include <QtTest>

class Testtestqtvelmora : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Testtestqtvelmora)
#include "testqtvelmora.moc"
