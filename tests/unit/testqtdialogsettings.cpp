/*
 * Opens the settings dialog and checks its layout, its fixed size, its moving preview, the ways to
 * close it, the About dialog it starts and its translated texts. The tests reach the preview and
 * the buttons by searching the dialog's children, since they hold no pointers to them. Progress of
 * the preview is read from the view's phase, which is polled while the event loop runs. The tests
 * build their own dialogs on the stack, so none depends on a dialog left over from another.
 */
#include "dialogs/qtdialogabout.h"
#include "dialogs/qtdialogsettings.h"
#include "recordingtranslator.h"
#include "render/qtvelmora.h"
#include "tests/support/timefactor.h"
#include "view/cgraphics.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QtTest>

// Lets the drawing path be a column type in the test table.
Q_DECLARE_METATYPE(CGraphics::Path)

namespace {

// QIcon has no comparison of its own, so icons are drawn at one fixed size and compared pixel by
// pixel.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Gives null for a dialog without a button box. The callers use the result unchecked, so pass only
// dialogs that have one; both the settings and the About dialog go through here.
QDialogButtonBox *buttonBox(const QWidget &dialog)
{
    return dialog.findChild<QDialogButtonBox *>();
}

// Picks the first button with the action role; the standard Ok button has the accept role and is
// passed over.
QPushButton *aboutButton(const QWidget &dialog)
{
    for (QAbstractButton *button : buttonBox(dialog)->buttons()) {
        if (buttonBox(dialog)->buttonRole(button) == QDialogButtonBox::ActionRole)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Waits, within a generous bound, until the view has computed another frame.
bool ticks(QtVelmora *view)
{
    // A new frame is recognised by a lower phase: from a start of 3.0, a reading of 2.9 ends the
    // wait, while 3.0 or 3.1 keeps it going.
    const double start = view->phase();
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop, without which the view's timer could not fire. The phase is
    // polled about every 20 ms for at most ten seconds.
    while (view->phase() >= start && timer.elapsed() < 10000)
        QTest::qWait(20);
    // Read again because the loop also ends on the time limit, which must count as failure.
    return view->phase() < start;
}

} // namespace

class TestQtDialogSettings : public QObject
{
    Q_OBJECT

private slots:
    void shown();
    void fixedSizeWhileThePreviewTicks();
    void wavesOnEitherPath_data();
    void wavesOnEitherPath();
    void closes_data();
    void closes();
    void aboutRunsAFreshModalDialogEachTime();
    void translatesOnlyItsOwnTexts();
};

void TestQtDialogSettings::shown()
{
    QtDialogSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    // A title bar without close, minimise, maximise or help buttons.
    QCOMPARE(dialog.windowFlags(),
             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QVERIFY(!dialog.isModal());

    // The preview on top, framed; below it one row of two buttons, each
    // with the style's icon, and the Ok button the default.
    auto *view = dialog.findChild<QtVelmora *>();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    // The view's own position is relative to the frame around it, so both rectangles are mapped
    // into the dialog's coordinates before they are compared.
    const QRect preview(view->mapTo(&dialog, QPoint(0, 0)), view->size());
    auto *frame = qobject_cast<QGroupBox *>(view->parentWidget());
    QVERIFY(frame);
    QVERIFY(QRect(frame->mapTo(&dialog, QPoint(0, 0)), frame->size()).contains(preview));
    QVERIFY(frame->title().isEmpty());

    QList<QPushButton *> buttons;
    // The search also finds hidden buttons at any depth; only those on screen count towards the
    // two.
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons << button;
    }
    QCOMPARE(buttons.size(), 2);
    QPushButton *ok = buttonBox(dialog)->button(QDialogButtonBox::Ok);
    QPushButton *about = aboutButton(dialog);
    QVERIFY(buttons.contains(ok));
    QVERIFY(buttons.contains(about));
    QCOMPARE(about->text(), QStringLiteral("About..."));
    // Equal tops put the buttons in one row, and each top must lie below the preview's last pixel
    // line.
    for (QPushButton *button : buttons) {
        const QRect place(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY(place.top() > preview.bottom());
        QCOMPARE(place.top(), ok->mapTo(&dialog, QPoint(0, 0)).y());
    }
    QVERIFY(ok->isDefault());

    const QIcon okIcon = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
    const QIcon aboutIcon = QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView);
    // Two null icons would give equal empty images, so the comparison below means something only
    // if the style really has both.
    QVERIFY(!okIcon.isNull());
    QVERIFY(!aboutIcon.isNull());
    QCOMPARE(iconImage(ok->icon()), iconImage(okIcon));
    QCOMPARE(iconImage(about->icon()), iconImage(aboutIcon));
}

void TestQtDialogSettings::fixedSizeWhileThePreviewTicks()
{
    QtDialogSettings dialog;
    auto *view = dialog.findChild<QtVelmora *>();
    // Taken before the dialog is shown: the constructor must already have settled the final size.
    // Minimum and maximum equal to it leave the user nothing to resize.
    const QSize size = dialog.size();
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The preview got the size it asked for, which follows the screen's dpi.
    QCOMPARE(view->size(), view->sizeHint());
    // Several frames must pass before the sizes are compared again, so that a layout change caused
    // by drawing would show.
    for (int i = 0; i < 3; ++i)
        QVERIFY(ticks(view));
    QCOMPARE(dialog.size(), size);
    QCOMPARE(view->size(), view->sizeHint());
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);
}

void TestQtDialogSettings::wavesOnEitherPath_data()
{
    QTest::addColumn<CGraphics::Path>("path");
    QTest::newRow("OpenGL") << CGraphics::OpenGL;
    QTest::newRow("raster") << CGraphics::Raster;
}

void TestQtDialogSettings::wavesOnEitherPath()
{
    // The preview is the wave view whichever way it draws, and the dialog's
    // window shows its moving picture.
    QFETCH(CGraphics::Path, path);
    // Chosen before the dialog is constructed, so that its preview is created with this path; the
    // check below confirms that the view took it.
    CGraphics::setPath(path);
    QtDialogSettings dialog;
    auto *view = dialog.findChild<QtVelmora *>();
    QVERIFY(view);
    QCOMPARE(view->drawsWithOpenGL(), path == CGraphics::OpenGL);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(ticks(view));

    const QRect area(view->mapTo(&dialog, QPoint(0, 0)), view->size());
    // Grabs the native window from the screen instead of asking the widgets to paint again, so the
    // picture holds what was really displayed, then cuts out the preview.
    auto picture = [&] {
        return dialog.windowHandle()->screen()->grabWindow(dialog.winId()).toImage().copy(area);
    };
    // Counts distinct colours in every fourth pixel of every fourth line. An area of 400 by 300
    // gives 100 times 75, or 7500 samples.
    auto colours = [](const QImage &image) {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                seen.insert(image.pixel(x, y));
        }
        return seen.size();
    };
    // On a busy machine the software OpenGL's first frames in the dialog once
    // took longer than the usual five seconds to show.
    const int limitMs = stretchedMs(20000);
    // An empty or evenly filled area has only a few colours, so more than 100 means that a picture
    // has arrived. Each retry grabs a new one.
    QTRY_VERIFY_WITH_TIMEOUT(colours(picture()) > 100, limitMs);
    const QImage first = picture();
    // One grab that differs from the first is enough to prove movement.
    QTRY_VERIFY_WITH_TIMEOUT(picture() != first, limitMs);
}

void TestQtDialogSettings::closes_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Ok") << false;
    QTest::newRow("Escape") << true;
}

void TestQtDialogSettings::closes()
{
    QFETCH(bool, escape);
    QtDialogSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Connected before the dialog is closed, or the signal would be missed.
    QSignalSpy rejected(&dialog, SIGNAL(rejected()));
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        buttonBox(dialog)->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
    // Ok must end in rejected just as Escape does, and only once.
    QCOMPARE(rejected.count(), 1);
}

void TestQtDialogSettings::aboutRunsAFreshModalDialogEachTime()
{
    QtDialogSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = dialog.findChild<QtVelmora *>();

    // The second press shows whether the dialog is built anew or kept from the first.
    for (int press = 0; press < 2; ++press) {
        // Becomes null by itself when the dialog is destroyed, which the check after the click
        // relies on.
        QPointer<QtDialogAbout> about;
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        bool marked = false;
        bool previewMoved = false;
        // Runs inside the About dialog's modal loop.
        QTimer::singleShot(0, [&] {
            // The timer is set before the click because the click does not return while the modal
            // dialog is open; only its event loop can run this.
            QWidget *modal = QApplication::activeModalWidget();
            about = qobject_cast<QtDialogAbout *>(modal);
            if (!about) {
                // Some other modal window must be closed as well, or the click would never return.
                // The parent then stays null and the first comparison fails.
                if (modal)
                    modal->close();
                return;
            }
            // Copied out now, since the dialog is expected to be gone when the results are
            // compared.
            parent = about->parentWidget();
            modality = about->windowModality();
            // A dialog kept from an earlier press would still carry this.
            marked = about->property("seen").isValid();
            about->setProperty("seen", true);
            // Waits inside the modal loop, proving that the preview keeps moving behind the open
            // About dialog.
            previewMoved = ticks(view);
            buttonBox(*about)->button(QDialogButtonBox::Ok)->click();
        });
        aboutButton(dialog)->click();

        QCOMPARE(parent, &dialog);
        QCOMPARE(modality, Qt::ApplicationModal);
        QVERIFY(!marked);
        QVERIFY(previewMoved);
        // Gone as soon as it was closed; the settings dialog stays.
        QVERIFY(about.isNull());
        QVERIFY(dialog.isVisible());
    }
}

void TestQtDialogSettings::translatesOnlyItsOwnTexts()
{
    RecordingTranslator translator;
    translator.add("QtDialogSettings", "Settings", QStringLiteral("Einstellungen"));
    translator.add("QtDialogSettings", "About...", QStringLiteral("Info..."));
    // The dialog's texts in another class's context must stay untouched.
    translator.add("QtDialogAbout", "Settings", QStringLiteral("wrong context"));
    translator.add("QtDialogAbout", "About...", QStringLiteral("wrong context"));
    QVERIFY(QCoreApplication::installTranslator(&translator));

    QtDialogSettings dialog;
    // Removed before the checks, so the texts must have been translated while the dialog was
    // constructed.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(aboutButton(dialog)->text(), QStringLiteral("Info..."));
    const QSet<RecordingTranslator::Key> expected{
        {"QtDialogSettings", "Settings"},
        {"QtDialogSettings", "About..."},
    };
    // The sets must match exactly: a missing lookup fails, and so does an extra one in the
    // translator's record.
    QCOMPARE(translator.requests(), expected);
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestQtDialogSettings)
#include "testqtdialogsettings.moc"
