#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstring>

// Resident memory from /proc/self/status, in bytes: "VmRSS" now, "VmHWM" the peak.
inline std::int64_t ResidentBytes(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}
