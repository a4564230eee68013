#pragma once
#include <QString>
#include <exception>

namespace talvane {

// Every failure travels as this exception; its message is shown to the user as it stands.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    // position: where the engine says the statement went wrong, as an index into the QString of
    // the statement that was sent (client/ErrorPosition.h converts the engines' own counts).
    Error(QString message, qsizetype position) : Error(std::move(message)) { m_position = position; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // -1 when the engine gave no position.
    qsizetype position() const noexcept { return m_position; }

private:
    QString m_message;
    QByteArray m_utf8;
    qsizetype m_position = -1;
};

} // namespace talvane
