#include "dialogs/qtdialogabout.h"
#include "dialogs/qtdialogsettings.h"
#include "recordingtranslator.h"
#include "render/cgraphics.h"
#include "render/qtvelmora.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QtTest>

Q_DECLARE_METATYPE(CGraphics::Path)

namespace {

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

QDialogButtonBox *buttonBox(const QWidget &dialog)
{
    return dialog.findChild<QDialogButtonBox *>();
}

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
    const double start = view->phase();
    QElapsedTimer timer;
    timer.start();
    while (view->phase() >= start && timer.elapsed() < 10000)
        QTest::qWait(20);
    return view->phase() < start;
}

} // namespace

class TestQtDialogSettings : public QObject
{
    Q_OBJECT

private slots:
    void windowAndTree();
    void buttons();
    void fixedSizeWhileThePreviewTicks();
    void wavesOnEitherPath_data();
    void wavesOnEitherPath();
    void closes_data();
    void closes();
    void aboutRunsAFreshModalDialogEachTime();
    void translatesOnlyItsOwnTexts();
};

void TestQtDialogSettings::windowAndTree()
{
    QtDialogSettings dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog.windowFlags(),
             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QVERIFY(!dialog.isModal());

    auto *layout = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 2);
    auto *group = qobject_cast<QGroupBox *>(layout->itemAtPosition(0, 0)->widget());
    QVERIFY(group);
    QCOMPARE(layout->itemAtPosition(1, 0)->widget(), buttonBox(dialog));
    QVERIFY(group->title().isEmpty());

    auto *groupLayout = qobject_cast<QGridLayout *>(group->layout());
    QVERIFY(groupLayout);
    QCOMPARE(groupLayout->count(), 1);
    auto *view = qobject_cast<QtVelmora *>(groupLayout->itemAtPosition(0, 0)->widget());
    QVERIFY(view);
    QCOMPARE(view->parentWidget(), group);
    QCOMPARE(view->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
}

void TestQtDialogSettings::buttons()
{
    QtDialogSettings dialog;
    QDialogButtonBox *box = buttonBox(dialog);
    QCOMPARE(box->orientation(), Qt::Horizontal);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok);
    QCOMPARE(box->buttons().size(), 2);

    QPushButton *ok = box->button(QDialogButtonBox::Ok);
    QPushButton *about = aboutButton(dialog);
    QVERIFY(ok);
    QVERIFY(about);
    QCOMPARE(box->buttonRole(ok), QDialogButtonBox::AcceptRole);
    QCOMPARE(about->text(), QStringLiteral("About..."));
    QCOMPARE(about->parentWidget(), box);

    const QIcon okIcon = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
    const QIcon aboutIcon = QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView);
    QVERIFY(!okIcon.isNull());
    QVERIFY(!aboutIcon.isNull());
    QCOMPARE(iconImage(ok->icon()), iconImage(okIcon));
    QCOMPARE(iconImage(about->icon()), iconImage(aboutIcon));
}

void TestQtDialogSettings::fixedSizeWhileThePreviewTicks()
{
    QtDialogSettings dialog;
    auto *view = dialog.findChild<QtVelmora *>();
    const QSize size = dialog.size();
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The preview got the size it asked for, which follows the screen's dpi.
    QCOMPARE(view->size(), view->sizeHint());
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
    CGraphics::setPath(path);
    QtDialogSettings dialog;
    auto *view = dialog.findChild<QtVelmora *>();
    QVERIFY(view);
    QCOMPARE(view->drawsWithOpenGL(), path == CGraphics::OpenGL);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(ticks(view));

    const QRect area(view->mapTo(&dialog, QPoint(0, 0)), view->size());
    auto picture = [&] {
        return dialog.windowHandle()->screen()->grabWindow(dialog.winId()).toImage().copy(area);
    };
    auto colours = [](const QImage &image) {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4)
                seen.insert(image.pixel(x, y));
        }
        return seen.size();
    };
    QTRY_VERIFY(colours(picture()) > 100);
    const QImage first = picture();
    QTRY_VERIFY(picture() != first);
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
    QSignalSpy rejected(&dialog, SIGNAL(rejected()));
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        buttonBox(dialog)->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(rejected.count(), 1);
}

void TestQtDialogSettings::aboutRunsAFreshModalDialogEachTime()
{
    QtDialogSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *view = dialog.findChild<QtVelmora *>();

    for (int press = 0; press < 2; ++press) {
        QPointer<QtDialogAbout> about;
        QWidget *parent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        bool marked = false;
        bool previewMoved = false;
        // Runs inside the About dialog's modal loop.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            about = qobject_cast<QtDialogAbout *>(modal);
            if (!about) {
                if (modal)
                    modal->close();
                return;
            }
            parent = about->parentWidget();
            modality = about->windowModality();
            // A dialog kept from an earlier press would still carry this.
            marked = about->property("seen").isValid();
            about->setProperty("seen", true);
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
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(aboutButton(dialog)->text(), QStringLiteral("Info..."));
    const QSet<RecordingTranslator::Key> expected{
        {"QtDialogSettings", "Settings"},
        {"QtDialogSettings", "About..."},
    };
    QCOMPARE(translator.requests(), expected);
}

QTEST_MAIN(TestQtDialogSettings)
#include "testqtdialogsettings.moc"
