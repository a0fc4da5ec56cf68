#include "dialogs/abouttexts.h"
#include "dialogs/qtdialogabout.h"
#include "recordingtranslator.h"
#include "tests/support/urlrecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

QString author()
{
    return QString::fromUtf8(AboutTexts::author);
}

QString email()
{
    return QString::fromUtf8(AboutTexts::email);
}

// Whatever the build put into the texts is shown as given, never as markup.
QString anchor(const QString &address, const QString &text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

QString publicationAnchor(const QString &title)
{
    return anchor(QString::fromUtf8(AboutTexts::publicationUrl), title);
}

// The dialog's lines of text, top to bottom as laid out.
QList<QLabel *> shownLabels(const QtDialogAbout &dialog)
{
    QList<QLabel *> labels;
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->isHidden())
            labels << label;
    }
    std::stable_sort(labels.begin(), labels.end(), [&dialog](QLabel *a, QLabel *b) {
        return a->mapTo(&dialog, QPoint(0, 0)).y() < b->mapTo(&dialog, QPoint(0, 0)).y();
    });
    return labels;
}

QLabel *labelAt(const QtDialogAbout &dialog, const int &row)
{
    return shownLabels(dialog).value(row);
}

} // namespace

class TestQtDialogAbout : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void shown();
    void links();
    void closes_data();
    void closes();
    void translatesOnlyItsOwnTexts();
    void lupdateFindsTheTexts();
};

void TestQtDialogAbout::title_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // With no name set, Qt names the program after its executable.
    QTest::newRow("executable's name") << QString() << QStringLiteral("About testqtdialogabout");
    QTest::newRow("name set, full stop kept")
        << QStringLiteral("Velmora.Test") << QStringLiteral("About Velmora.Test");
}

void TestQtDialogAbout::title()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString previous = QCoreApplication::applicationName();
    if (!name.isNull())
        QCoreApplication::setApplicationName(name);
    QtDialogAbout dialog;
    QCoreApplication::setApplicationName(previous);
    QCOMPARE(dialog.windowTitle(), expected);
}

void TestQtDialogAbout::shown()
{
    QWidget parent;
    QtDialogAbout dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A title bar without close, minimise, maximise or help buttons.
    QCOMPARE(dialog.windowFlags(),
             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Three lines of text in a frame, one above the other and each centred:
    // the author's name in bold, then the publication and the e-mail
    // address as links.
    const QList<QLabel *> labels = shownLabels(dialog);
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.at(0)->text(), author());
    QCOMPARE(labels.at(1)->text(), publicationAnchor(QString::fromUtf8(AboutTexts::publicationTitle)));
    QCOMPARE(labels.at(2)->text(), anchor(email(), email()));
    QVERIFY(labels.at(0)->font().bold());
    QVERIFY(!labels.at(1)->font().bold());
    QVERIFY(!labels.at(2)->font().bold());
    auto *frame = dialog.findChild<QGroupBox *>();
    QVERIFY(frame);
    QVERIFY(frame->title().isEmpty());
    const QRect inFrame = frame->contentsRect();
    for (int i = 0; i < labels.size(); ++i) {
        const QRect place(labels.at(i)->mapTo(frame, QPoint(0, 0)), labels.at(i)->size());
        QVERIFY2(qAbs(place.center().x() - inFrame.center().x()) <= 1, qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY(place.top() > labels.at(i - 1)->mapTo(frame, QPoint(0, 0)).y());
    }

    // Below the frame, one Ok button with the style's icon.
    QList<QPushButton *> buttons;
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->isVisible())
            buttons << button;
    }
    QCOMPARE(buttons.size(), 1);
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QCOMPARE(buttons.first(), ok);
    QVERIFY(ok->mapTo(&dialog, QPoint(0, 0)).y() > frame->geometry().bottom());
    const QIcon expected = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
    QVERIFY(!expected.isNull());
    QCOMPARE(iconImage(ok->icon()), iconImage(expected));

    // The size the layout proposes, and the user cannot change it.
    QCOMPARE(dialog.size(), dialog.sizeHint());
    QCOMPARE(dialog.minimumSize(), dialog.size());
    QCOMPARE(dialog.maximumSize(), dialog.size());
}

void TestQtDialogAbout::links()
{
    // Whatever the desktop would be asked to open comes here instead.
    UrlRecorder recorder;
    const QString publication = QString::fromUtf8(AboutTexts::publicationUrl);
    const QStringList schemes{QUrl(publication).scheme(), QStringLiteral("mailto"),
                              QStringLiteral("file"), QString()};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");

    QtDialogAbout dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLabel *> labels = shownLabels(dialog);
    QCOMPARE(labels.size(), 3);
    // The address is there to be read and copied: a click on it opens
    // nothing. A click on the publication opens it; the dialog stays.
    QTest::mouseClick(labels.at(2), Qt::LeftButton, Qt::NoModifier, labels.at(2)->rect().center());
    QTest::mouseClick(labels.at(1), Qt::LeftButton, Qt::NoModifier, labels.at(1)->rect().center());
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(publication)});
    QVERIFY(dialog.isVisible());
    labels.at(2)->setSelection(0, email().size());
    QCOMPARE(labels.at(2)->selectedText(), email());

    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestQtDialogAbout::closes_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Ok") << false;
    QTest::newRow("Escape") << true;
}

void TestQtDialogAbout::closes()
{
    QFETCH(bool, escape);
    QtDialogAbout dialog;
    dialog.setResult(QDialog::Accepted);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestQtDialogAbout::translatesOnlyItsOwnTexts()
{
    const QByteArray title(AboutTexts::publicationTitle);
    RecordingTranslator translator;
    translator.add("QtDialogAbout", "About ", QStringLiteral("Über "));
    translator.add("QtDialogAbout", title, QStringLiteral("Welleninterferenz"));
    // The dialog's texts in another class's context must stay untouched.
    translator.add("QtDialogSettings", "About ", QStringLiteral("wrong context "));
    translator.add("QtDialogSettings", title, QStringLiteral("wrong context"));
    QVERIFY(QCoreApplication::installTranslator(&translator));

    QtDialogAbout dialog;
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Über testqtdialogabout"));
    QCOMPARE(labelAt(dialog, 0)->text(), author());
    QCOMPARE(labelAt(dialog, 1)->text(), publicationAnchor(QStringLiteral("Welleninterferenz")));
    QCOMPARE(labelAt(dialog, 2)->text(), anchor(email(), email()));

    const QSet<RecordingTranslator::Key> expected{
        {"QtDialogAbout", "About "},
        {"QtDialogAbout", title},
    };
    QCOMPARE(translator.requests(), expected);
}

// Translators work from what lupdate extracts from the sources. The
// publication title reaches tr() through a variable, so it is found only
// where the build defines it, and there in the dialog's context.
void TestQtDialogAbout::lupdateFindsTheTexts()
{
    const QString lupdate = QStringLiteral(ZZVELMORA_LUPDATE);
    if (lupdate.isEmpty())
        QSKIP("lupdate was not found when the build was configured");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("about.ts"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lupdate, {QStringLiteral(ZZVELMORA_ABOUT_TEXTS), QStringLiteral(ZZVELMORA_ABOUT_SOURCE),
                            QStringLiteral("-ts"), ts});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());

    QFile file(ts);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QSet<QPair<QString, QString>> found;
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("context"))
            context.clear();
        else if (xml.name() == QLatin1String("name") && context.isEmpty())
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            found.insert(qMakePair(context, xml.readElementText()));
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    const QSet<QPair<QString, QString>> expected{
        {QStringLiteral("QtDialogAbout"), QStringLiteral("About ")},
        {QStringLiteral("QtDialogAbout"), QString::fromUtf8(AboutTexts::publicationTitle)},
    };
    QCOMPARE(found, expected);
}

QTEST_MAIN(TestQtDialogAbout)
#include "testqtdialogabout.moc"
