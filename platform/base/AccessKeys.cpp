#include "AccessKeys.h"

#include <QSet>

QList<int> AssignAccessKeys(const QStringList& captions)
{
    const QString pool = QString::fromLatin1(kAccessKeyPool);
    QSet<QChar> taken;
    QList<int> keys;
    for (const QString& caption : captions) {
        int key = -1;
        if (caption != QLatin1String("-")) {
            for (int i = 0; i < caption.size(); ++i) {
                QChar c = caption[i].toUpper();
                if (pool.contains(c) && !taken.contains(c)) {
                    taken.insert(c);
                    key = i;
                    break;
                }
            }
        }
        keys.append(key);
    }
    return keys;
}

QString WithAccessKey(const QString& caption, int position)
{
    QString marked = caption;
    marked.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (position < 0)
        return marked;
    int shifted = position + int(caption.left(position).count(QLatin1Char('&')));
    return marked.insert(shifted, QLatin1Char('&'));
}
