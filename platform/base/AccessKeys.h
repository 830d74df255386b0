// Access keys for a menu level: each caption gets its first character still free from the pool.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr char kAccessKeyPool[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// For each caption, in menu order, the position of its access key, or -1 when none of its
// characters is free. Separators ("-") take no key.
QList<int> AssignAccessKeys(const QStringList& captions);
// The caption with its access key marked for Qt ("Save &As...").
QString WithAccessKey(const QString& caption, int position);
