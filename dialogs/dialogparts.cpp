/*
 * Finishes a dialog whose contents the caller has made: one function wires up the Ok button, the
 * other stacks body and buttons and freezes the size.
 */
#include "dialogparts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QStyle>

namespace DialogParts {

void connectOkButton(QDialog *dialog, QDialogButtonBox *buttonBox)
{
    QPushButton *okButton = buttonBox->button(QDialogButtonBox::Ok);
    okButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton));
    QObject::connect(okButton, SIGNAL(clicked()), dialog, SLOT(close()));
}

void layOutFixed(QDialog *dialog, QWidget *body, QDialogButtonBox *buttonBox)
{
    QGridLayout *layout = new QGridLayout(dialog);
    layout->addWidget(body);
    layout->addWidget(buttonBox);

    // Must come first: setFixedSize() freezes whatever size the dialog has at that moment.
    dialog->adjustSize();
    dialog->setFixedSize(dialog->size());
}

} // namespace DialogParts
