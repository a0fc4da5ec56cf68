// The About dialog built with texts full of markup characters (see
// tests/CMakeLists.txt): whatever a packager puts into them is shown as
// written, and the publication's link opens its address as written.
#include "dialogs/abouttexts.h"
#include "dialogs/qtdialogabout.h"
#include "tests/support/urlrecorder.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// The dialog's lines of text, top to bottom as laid out.
QList<QLabel *> shownLabels(const QtDialogAbout &dialog)
{
    QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    std::stable_sort(labels.begin(), labels.end(), [&dialog](QLabel *a, QLabel *b) {
        return a->mapTo(&dialog, QPoint(0, 0)).y() < b->mapTo(&dialog, QPoint(0, 0)).y();
    });
    return labels;
}

// What a label that holds a link shows: its text read as rich text.
QString shownText(const QLabel *label)
{
    if (label->textFormat() != Qt::AutoText || !Qt::mightBeRichText(label->text()))
        return QStringLiteral("(not rich text) ") + label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

class TestQtDialogAboutMarkup : public QObject
{
    Q_OBJECT

private slots:
    void textsHoldMarkup();
    void shownAsWritten();
    void linkOpensTheAddress();
};

void TestQtDialogAboutMarkup::textsHoldMarkup()
{
    // What the other tests rely on: every text the dialog turns into a link
    // holds an ampersand, a less-than sign and a double quote.
    for (const char *text : { AboutTexts::publicationTitle, AboutTexts::publicationUrl,
                              AboutTexts::email }) {
        for (const char *mark : { "&", "<", "\"" })
            QVERIFY2(std::strstr(text, mark), text);
    }
}

void TestQtDialogAboutMarkup::shownAsWritten()
{
    QtDialogAbout dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QLabel *> labels = shownLabels(dialog);
    QCOMPARE(labels.size(), 3);
    QCOMPARE(shownText(labels.at(1)), QString::fromUtf8(AboutTexts::publicationTitle));
    QCOMPARE(shownText(labels.at(2)), QString::fromUtf8(AboutTexts::email));
}

void TestQtDialogAboutMarkup::linkOpensTheAddress()
{
    UrlRecorder recorder;
    const QString address = QString::fromUtf8(AboutTexts::publicationUrl);
    const QString scheme = QUrl(address).scheme();
    QDesktopServices::setUrlHandler(scheme, &recorder, "open");

    QtDialogAbout dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel *publication = shownLabels(dialog).value(1);
    QVERIFY(publication);
    QString hovered;
    connect(publication, &QLabel::linkHovered, [&hovered](const QString &link) { hovered = link; });
    const QPoint centre = publication->rect().center();
    QTest::mouseMove(publication, centre);
    QTest::mouseClick(publication, Qt::LeftButton, Qt::NoModifier, centre);
    QDesktopServices::unsetUrlHandler(scheme);

    // The link's target is the address itself, character for character.
    QCOMPARE(hovered, address);
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(address)});
}

QTEST_MAIN(TestQtDialogAboutMarkup)
#include "testqtdialogaboutmarkup.moc"
