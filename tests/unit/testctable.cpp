#include "render/ctable.h"
#include "render/ctablecos.h"
#include "render/ctablesin.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

quint64 bitsOf(const double &value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Entry i holds i, so a lookup shows which entry it read.
class CTableIndex : public CTable
{
public:
    CTableIndex() { fill(); }
    void fill() override
    {
        m_values.resize(m_size);
        for (int i = 0; i < m_size; ++i)
            m_values[i] = i;
    }
    double halfPeriod() const { return m_halfPeriod; }
};

} // namespace

class TestCTable : public QObject
{
    Q_OBJECT

private slots:
    void constants();
    void value_data();
    void value();
    void fill_data();
    void fill();
};

void TestCTable::constants()
{
    const CTableIndex table;
    QCOMPARE(table.size(), 5000);
    QCOMPARE(bitsOf(table.halfPeriod()), Q_UINT64_C(0x400921FB54442D18));
    QCOMPARE(bitsOf(table.indexScale()), Q_UINT64_C(0x4088DE329E04D144));
}

void TestCTable::value_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("entry");

    const double scale = CTableIndex().indexScale();
    QTest::newRow("zero") << 0.0 << 0;
    // The product lies just above 5000 and wraps to the first entry.
    QTest::newRow("nearest double to 2 pi") << 6.283185307179586 << 0;
    // Truncation toward zero: a band twice as wide around 0.
    QTest::newRow("-0.001 truncates to 0") << -0.001 << 0;
    QTest::newRow("-0.002 wraps to the last") << -0.002 << 4999;
    QTest::newRow("index 1250") << 1250.5 / scale << 1250;
    QTest::newRow("index -5000") << -5000.5 / scale << 0;
    QTest::newRow("index -2000000000") << -2000000000.5 / scale << 0;
    // Weeks of animation: the last phases whose index fits in 32 bits, then
    // beyond, where the index keeps counting instead of overflowing.
    QTest::newRow("phase -2698607") << -2698607.0 << 1783;
    QTest::newRow("phase -2698608") << -2698608.0 << 987;
    QTest::newRow("phase -3e9") << -3e9 << 3622;
    QTest::newRow("phase -1e17, beyond 64 bits") << -1e17 << 1520;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 0;
}

void TestCTable::value()
{
    QFETCH(double, x);
    QFETCH(int, entry);
    const CTableIndex table;
    QCOMPARE(table.value(x), double(entry));
}

void TestCTable::fill_data()
{
    QTest::addColumn<int>("i");
    for (const int i : {0, 1, 1250, 2500, 3750, 4999})
        QTest::newRow(qPrintable(QString::number(i))) << i;
}

void TestCTable::fill()
{
    QFETCH(int, i);
    const double step = (2 * M_PI) / 5000;
    const CTableSin sine;
    const CTableCos cosine;
    QCOMPARE(sine.values().size(), 5000);
    QCOMPARE(cosine.values().size(), 5000);
    // Exact: the renderer's colours depend on these bits.
    QCOMPARE(bitsOf(sine.values().at(i)), bitsOf(std::sin(i * step)));
    QCOMPARE(bitsOf(cosine.values().at(i)), bitsOf(std::cos(i * step)));
}

QTEST_GUILESS_MAIN(TestCTable)
#include "testctable.moc"
