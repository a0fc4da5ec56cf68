#ifndef RECORDINGTRANSLATOR_H
#define RECORDINGTRANSLATOR_H

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTranslator>

// Translates the (context, text) pairs it is given and records every text
// asked for in the contexts it watches, so that a test sees both what was
// translated and what else went through tr().
class RecordingTranslator : public QTranslator
{
public:
    using Key = QPair<QByteArray, QByteArray>;

    void add(const QByteArray &context, const QByteArray &text, const QString &translation)
    {
        m_table.insert(Key(context, text), translation);
        m_watched.insert(context);
    }

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        const Key key(context, sourceText);
        if (m_watched.contains(key.first))
            m_requests.insert(key);
        return m_table.value(key);
    }

    bool isEmpty() const override { return false; }

    QSet<Key> requests() const { return m_requests; }

private:
    QHash<Key, QString> m_table;
    QSet<QByteArray> m_watched;
    mutable QSet<Key> m_requests;
};

#endif // RECORDINGTRANSLATOR_H
