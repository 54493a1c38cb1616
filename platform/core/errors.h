#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one exception type of the project. Inside the library errors travel as exceptions; every
// engine step catches them and turns them into a prompt, a log line and a Boolean result.
class Exception : public std::exception {
public:
    explicit Exception(const QString &sMessage) : fMessage(sMessage), fWhat(sMessage.toUtf8()) {}
    QString Message() const { return fMessage; }
    const char *what() const noexcept override { return fWhat.constData(); }

private:
    QString fMessage;
    QByteArray fWhat;
};

// Raised by the formatting overload of the logger when a format string and its arguments disagree.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
