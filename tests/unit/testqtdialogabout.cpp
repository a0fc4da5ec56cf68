#include "dialogs/abouttexts.h"
#include "dialogs/qtdialogabout.h"
#include "recordingtranslator.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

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

QLabel *labelAt(const QtDialogAbout &dialog, const int &row)
{
    auto *group = dialog.findChild<QGroupBox *>();
    auto *layout = qobject_cast<QGridLayout *>(group->layout());
    return qobject_cast<QLabel *>(layout->itemAtPosition(row, 0)->widget());
}

} // namespace

class TestQtDialogAbout : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void windowAndButton();
    void labels();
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

void TestQtDialogAbout::windowAndButton()
{
    QWidget parent;
    QtDialogAbout dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.windowFlags(),
             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *layout = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 2);
    auto *group = qobject_cast<QGroupBox *>(layout->itemAtPosition(0, 0)->widget());
    auto *box = qobject_cast<QDialogButtonBox *>(layout->itemAtPosition(1, 0)->widget());
    QVERIFY(group);
    QVERIFY(box);
    QVERIFY(group->title().isEmpty());

    QCOMPARE(box->orientation(), Qt::Horizontal);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok);
    QCOMPARE(box->buttons().size(), 1);
    const QIcon expected = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
    QVERIFY(!expected.isNull());
    QCOMPARE(iconImage(box->button(QDialogButtonBox::Ok)->icon()), iconImage(expected));

    // The size the layout proposes, and no other.
    QCOMPARE(dialog.size(), dialog.sizeHint());
    QCOMPARE(dialog.minimumSize(), dialog.size());
    QCOMPARE(dialog.maximumSize(), dialog.size());
}

void TestQtDialogAbout::labels()
{
    QtDialogAbout dialog;
    auto *group = dialog.findChild<QGroupBox *>();
    auto *layout = qobject_cast<QGridLayout *>(group->layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 3);
    QCOMPARE(layout->columnCount(), 1);
    for (int row = 0; row < 3; ++row) {
        QVERIFY(labelAt(dialog, row));
        QCOMPARE(layout->itemAtPosition(row, 0)->alignment(), Qt::AlignHCenter);
    }

    QLabel *name = labelAt(dialog, 0);
    QLabel *publication = labelAt(dialog, 1);
    QLabel *mail = labelAt(dialog, 2);

    QCOMPARE(name->text(), author());
    QCOMPARE(publication->text(), publicationAnchor(QString::fromUtf8(AboutTexts::publicationTitle)));
    QCOMPARE(mail->text(), anchor(email(), email()));
    for (QLabel *label : {name, publication, mail})
        QCOMPARE(label->textFormat(), Qt::AutoText);

    QCOMPARE(name->font().weight(), int(QFont::Bold));
    QVERIFY(publication->font().weight() < QFont::Bold);
    QVERIFY(mail->font().weight() < QFont::Bold);

    QCOMPARE(publication->textInteractionFlags(), Qt::TextBrowserInteraction);
    QCOMPARE(mail->textInteractionFlags(), Qt::TextBrowserInteraction);
    QVERIFY(publication->openExternalLinks());
    // The address is there to be read and copied; activating it opens nothing.
    QVERIFY(!mail->openExternalLinks());
    QCOMPARE(name->focusPolicy(), Qt::NoFocus);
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
