#include <QtTest>

class Testtestcsource : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(Testtestcsource)
#include "testcsource.moc"
