#include <QtTest>

class Testtestcgradient : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Testtestcgradient)
#include "testcgradient.moc"
