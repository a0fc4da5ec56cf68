#ifndef DIALOGPARTS_H
#define DIALOGPARTS_H

class QDialog;
class QDialogButtonBox;
class QWidget;

// The steps that both dialogs end with: an Ok button that closes the dialog,
// and a body above the buttons at a size that never changes.
namespace DialogParts {

// Gives the button box's Ok button the application style's icon, set here
// because not every platform puts one on dialog buttons, and makes it close
// the dialog. The box must already hold its Ok button.
void connectOkButton(QDialog *dialog, QDialogButtonBox *buttonBox);

// Lays the body out above the button box and fixes the dialog at the size
// its layout proposes now.
void layOutFixed(QDialog *dialog, QWidget *body, QDialogButtonBox *buttonBox);

} // namespace DialogParts

#endif // DIALOGPARTS_H
