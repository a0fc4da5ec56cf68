#ifndef SHAREDINSTANCE_H
#define SHAREDINSTANCE_H

#include <QSharedPointer>
#include <QWeakPointer>

// The one T of the process, made by the first user that asks for it and gone
// with the last one's hold: what it watches is watched only while some view
// needs the answer. A T with a private constructor befriends this function.
// GUI thread only.
template <typename T>
QSharedPointer<T> sharedInstance()
{
    static QWeakPointer<T> s_instance;
    QSharedPointer<T> instance = s_instance.toStrongRef();
    if (!instance) {
        instance.reset(new T);
        s_instance = instance;
    }
    return instance;
}

#endif // SHAREDINSTANCE_H
