#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A log file opened for appending: created readable by its owner only (it holds customer data),
// every write lands whole at its end, also when another process appends to the same file, and other
// programs may read it while it is open. One file per system.
class TAppendFile {
public:
    TAppendFile() = default;
    ~TAppendFile() { Close(); }
    TAppendFile(const TAppendFile &) = delete;
    TAppendFile &operator=(const TAppendFile &) = delete;

    // False with the system's reason in sError when the file cannot be opened (or created).
    bool Open(const QString &sPath, bool bTruncate, QString &sError);
    bool IsOpen() const;
    // Writes all of data; a failed write is given up silently (logging never fails the caller).
    void Append(const QByteArray &data);
    void Close();

private:
    std::intptr_t fHandle = -1; // the system's handle or descriptor; -1 when closed
};

// The name and version of the operating system ("Linux", 6, 1 / "Windows", 10, 0); 99.0 when the
// system cannot say.
struct TSystemVersion {
    QString sName;
    int iMajor = 99;
    int iMinor = 0;
};
TSystemVersion SystemVersion();
