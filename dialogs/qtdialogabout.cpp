#include "qtdialogabout.h"

#include "dialogparts.h"
#include "dialogs/abouttexts.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace {

// The program's name as Qt knows it. Unless one is set, Qt names the
// program after its executable: on some systems without the extension, on
// others with it. The title shows the bare name everywhere.
QString programName()
{
    const QString name = QCoreApplication::applicationName();
    const QString file = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (!file.isEmpty() && name == file)
        return QFileInfo(file).baseName();
    return name;
}

// A link whose address and text are shown as given, whatever characters
// the build put into them.
QString anchor(const QString &address, const QString &text)
{
    return QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\">")
        + text.toHtmlEscaped() + QStringLiteral("</a>");
}

} // namespace

QtDialogAbout::QtDialogAbout(QWidget *parent)
    // Same bare title bar as the settings dialog: Ok or Escape close it.
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(tr("About ") + programName());

    QGroupBox *groupBox = new QGroupBox(this);

    QLabel *nameLabel = new QLabel(QString::fromUtf8(AboutTexts::author), groupBox);
    QFont font = nameLabel->font();
    font.setWeight(QFont::Bold);
    nameLabel->setFont(font);

    // Only the title is for translators; the markup around it is not.
    QLabel *publicationLabel
        = new QLabel(anchor(QString::fromUtf8(AboutTexts::publicationUrl),
                            tr(AboutTexts::publicationTitle)),
                     groupBox);
    publicationLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The desktop opens the page in the user's browser; this dialog stays.
    publicationLabel->setOpenExternalLinks(true);

    // The address is the link's target as it is, without a mailto: scheme,
    // and nothing opens it: it is there to be read and copied.
    const QString email = QString::fromUtf8(AboutTexts::email);
    QLabel *emailLabel = new QLabel(anchor(email, email), groupBox);
    emailLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);

    QGridLayout *groupLayout = new QGridLayout(groupBox);
    groupLayout->addWidget(nameLabel, 0, 0, Qt::AlignHCenter);
    groupLayout->addWidget(publicationLabel, 1, 0, Qt::AlignHCenter);
    groupLayout->addWidget(emailLabel, 2, 0, Qt::AlignHCenter);

    QDialogButtonBox *buttonBox = new QDialogButtonBox(this);
    buttonBox->addButton(QDialogButtonBox::Ok);
    DialogParts::connectOkButton(this, buttonBox);

    DialogParts::layOutFixed(this, groupBox, buttonBox);
}
