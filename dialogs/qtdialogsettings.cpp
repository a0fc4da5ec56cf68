#include "qtdialogsettings.h"

#include "dialogparts.h"
#include "qtdialogabout.h"
#include "render/qtvelmora.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScopedPointer>
#include <QSizePolicy>
#include <QStyle>

QtDialogSettings::QtDialogSettings(QWidget *parent)
    // A title bar without close, minimise, maximise or help buttons: the
    // dialog is left through its Ok button or the Escape key.
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , waveView(nullptr)
{
    setWindowTitle(tr("Settings"));

    QGroupBox *groupBox = new QGroupBox(this);
    // The view animates by itself from here on.
    waveView = new QtVelmora(groupBox);
    waveView->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    QGridLayout *groupLayout = new QGridLayout(groupBox);
    groupLayout->addWidget(waveView);

    QDialogButtonBox *buttonBox = new QDialogButtonBox(this);
    buttonBox->addButton(QDialogButtonBox::Ok);

    // Icons come from the application's style and are set on both buttons,
    // so they show even where the platform puts none on dialog buttons.
    QPushButton *aboutButton = new QPushButton(tr("About..."), buttonBox);
    aboutButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView));
    connect(aboutButton, SIGNAL(clicked()), this, SLOT(slotPushButtonAbout()));
    buttonBox->addButton(aboutButton, QDialogButtonBox::ActionRole);

    DialogParts::connectOkButton(this, buttonBox);

    // The preview's size hint follows the screen's resolution; the dialog
    // takes the size its layout proposes now and keeps it.
    DialogParts::layOutFixed(this, groupBox, buttonBox);
}

void QtDialogSettings::slotPushButtonAbout()
{
    // A fresh dialog for every press, gone as soon as it is closed (or if
    // running it throws).
    QScopedPointer<QtDialogAbout> about(new QtDialogAbout(this));
    about->exec();
}
