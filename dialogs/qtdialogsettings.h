#ifndef QTDIALOGSETTINGS_H
#define QTDIALOGSETTINGS_H

#include <QDialog>

class QtVelmora;

// The window of the configuration mode. There is nothing to configure: it
// shows a live preview of the waves, an Ok button that closes it and a
// button that runs the About dialog.
class QtDialogSettings : public QDialog
{
    Q_OBJECT

public:
    explicit QtDialogSettings(QWidget *parent = nullptr);

private slots:
    void slotPushButtonAbout();

private:
    // Owned by its group box; the dialog only points at it.
    QtVelmora *waveView;
};

#endif // QTDIALOGSETTINGS_H
