#ifndef QTDIALOGABOUT_H
#define QTDIALOGABOUT_H

#include <QDialog>

// Names the program and the people behind it: author, a publication to read
// about the waves, and a contact address. Keeps no state.
class QtDialogAbout : public QDialog
{
    Q_OBJECT

public:
    explicit QtDialogAbout(QWidget *parent = nullptr);
};

#endif // QTDIALOGABOUT_H
