#include "ui/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quillon::ui {

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    // Socket names are short: derive one from the folder, so separate configurations (tests)
    // do not meet.
    serverName_ =
        QStringLiteral("quillon-") +
        QString::fromLatin1(
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/quillon.lock"));
    lock_->setStaleLockTime(0);  // a lock of a dead process is stale, however recent
    primary_ = lock_->tryLock(0);
    if (!primary_) {
        return;
    }
    QLocalServer::removeServer(serverName_);  // a leftover socket of a crashed run
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(serverName_);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // "add BASE64-PATH" lines, then "activate": a request may arrive in pieces, and is
            // acted on only once whole. Paths travel encoded, so no name can forge a line.
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() + socket->property("read").toLongLong() > (1 << 20)) {
                    socket->abort();  // no launch hands over a megabyte of folders
                    return;
                }
                QStringList folders = socket->property("folders").toStringList();
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    socket->setProperty("read",
                                        socket->property("read").toLongLong() + line.size() + 1);
                    if (line.startsWith("add ")) {
                        folders.append(QString::fromUtf8(QByteArray::fromBase64(line.mid(4))));
                    } else if (line == "activate") {
                        if (!folders.isEmpty()) {
                            emit foldersHandedOver(folders);
                        }
                        emit activationRequested();
                        socket->write("ok\n");
                        socket->flush();
                        socket->disconnectFromServer();
                        return;
                    }
                }
                socket->setProperty("folders", folders);
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool SingleInstance::activatePrimary(const QStringList& folders) const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000)) {
        return false;
    }
    for (const QString& folder : folders) {
        socket.write("add " + folder.toUtf8().toBase64() + "\n");
    }
    socket.write("activate\n");
    socket.flush();
    return socket.waitForReadyRead(1000);
}

}  // namespace quillon::ui
