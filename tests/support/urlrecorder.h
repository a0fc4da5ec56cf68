#ifndef URLRECORDER_H
#define URLRECORDER_H

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's handler of a URL scheme
// (QDesktopServices::setUrlHandler(scheme, &recorder, "open")) and keeps
// every address it is asked to open. A test that uses it lists this header
// among its sources, for the meta-object compiler.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

#endif // URLRECORDER_H
