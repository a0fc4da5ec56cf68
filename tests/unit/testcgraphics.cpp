/*
 * Checks how CGraphics tells software OpenGL from hardware, and how it probes OpenGL when the
 * process already has a second thread. The first part is a table of renderer and vendor strings
 * passed to isSoftwareRenderer(). The second calls startProbe() and then path(), and judges them
 * by the debug messages they log, not by a returned value.
 */
#include "view/cgraphics.h"
#include "tests/support/parkedthread.h"

#include <QtTest>

class TestCGraphics : public QObject
{
    Q_OBJECT

private slots:
    void softwareRenderer_data();
    void softwareRenderer();
    void probedInProcessBesideAThread();
};

void TestCGraphics::softwareRenderer_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<bool>("software");

    // Drawn by the processor.
    QTest::newRow("Mesa llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << "Mesa/X.org" << true;
    QTest::newRow("Mesa softpipe") << "softpipe" << "Mesa/X.org" << true;
    QTest::newRow("Mesa swrast, classic") << "Software Rasterizer" << "Mesa Project" << true;
    QTest::newRow("Mesa swrast, by name") << "swrast" << "Mesa Project" << true;
    // The software driver is named only inside the brackets, and the vendor gives no hint, so a
    // match on the start of the name would miss it.
    QTest::newRow("llvmpipe under zink") << "zink (llvmpipe (LLVM 15.0.6, 256 bits))"
                                         << "Collabora Ltd" << true;
    QTest::newRow("Windows OpenGL 1.1") << "GDI Generic" << "Microsoft Corporation" << true;
    QTest::newRow("Direct3D's software rasterizer")
        << "D3D12 (Microsoft Basic Render Driver)" << "Microsoft Corporation" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << "Google Inc." << true;
    QTest::newRow("SwiftShader under ANGLE")
        << "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), "
           "SwiftShader driver)"
        << "Google Inc. (Google)" << true;
    QTest::newRow("Apple's software renderer") << "Apple Software Renderer" << "Apple Inc."
                                               << true;
    // Drawn by graphics hardware, LLVM in the name or not.
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << "Intel" << false;
    // LLVM also stands in llvmpipe's name, so that word alone must not count as software.
    QTest::newRow("AMD, compiled with LLVM")
        << "AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << "AMD"
        << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce RTX 3060/PCIe/SSE2" << "NVIDIA Corporation"
                            << false;
    // The vendor is the same as llvmpipe's above, so the vendor alone cannot decide.
    QTest::newRow("virtual machine, host's GPU") << "virgl (NVIDIA GeForce GTX 1080)"
                                                 << "Mesa/X.org" << false;
    // Prefix and vendor equal those of the Basic Render Driver row; only the text in brackets
    // differs.
    QTest::newRow("Direct3D 12, hardware") << "D3D12 (Intel(R) UHD Graphics 630)"
                                           << "Microsoft Corporation" << false;
    // With nothing known about the renderer, the answer is not software.
    QTest::newRow("empty") << "" << "" << false;
}

void TestCGraphics::softwareRenderer()
{
    QFETCH(QString, renderer);
    QFETCH(QString, vendor);
    QFETCH(bool, software);
    QCOMPARE(CGraphics::isSoftwareRenderer(renderer, vendor), software);
}

void TestCGraphics::probedInProcessBesideAThread()
{
#ifdef Q_OS_LINUX
    // A thread of its own, as a preloaded library may start one before
    // main: a copy forked beside it could block for good on its locks.
    ParkedThread other;
    qputenv("ZZVELMORA_GRAPHICS", "");
    // ignoreMessage() fails the test if its message never arrives, so debug output of this
    // category has to be on before path() logs.
    QLoggingCategory::setFilterRules(QStringLiteral("zzvelmora.graphics.debug=true"));
    int argc = 1;
    char name[] = "testcgraphics";
    char *argv[] = { name, nullptr };
    CGraphics::startProbe(argc, argv);
    // The other thread may go only now: it has to be alive while startProbe() runs, or the process
    // would have a single thread and the expected message would not come.
    other.release();
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("^OpenGL probed in this process: the process had "
                                            "[0-9]+ threads at its start"));
    // Whichever path the offscreen platform allows; the message says why.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^(raster|opengl) "));
    // Called for its messages. Both expectations are set after startProbe() has returned, so both
    // lines have to be logged from here on, the probe's line first or second.
    CGraphics::path();
#else
    QSKIP("only Linux tells how many threads a process has");
#endif
}

// The probe in this process needs the toolkit's GUI.
QTEST_MAIN(TestCGraphics)
#include "testcgraphics.moc"
