/*
 * Keeps positions, PDFs and call records in plain public members, so that a test prepares what a
 * page will find and afterwards reads what the page did. Reads, adds and deletions work on the
 * local list, while the editor's reload gets a separate remote list, which lets the two differ. A
 * test makes a group of calls fail by setting the matching exception pointer. The coroutines never
 * wait for anything, so their effects are in place as soon as they have been called. A small
 * builder at the end makes positions of the same organisation for these lists.
 */
#pragma once

// An in-memory stand-in for what the stadium pages reach: the local copy's positions and its
// watch, the backend's positions, the PDF store, the picker, the clipboard and the share sheet.

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/stadium/stadium_positions_environment.h"

#include <QHash>
#include <QStringList>

#include <exception>

namespace quorvel::test {

// An exception rethrown inside one of these coroutines does not leave the call itself: the task
// holds it and passes it on when awaited, as a failed request would. A set failure applies to each
// later call of its group until the test clears the pointer.
class FakeStadiumEnvironment final : public stadium::StadiumPositionsEnvironment {
public:
    std::vector<StadiumLocation> local;
    QList<StadiumLocation> remote;
    std::exception_ptr remoteFailure;
    std::exception_ptr writeFailure;
    // Shared by upload, download and deletion of the PDF; picking and previewing are not affected.
    std::exception_ptr pdfFailure;
    // Stays set after a pick, so the next one gets the same file; empty stands for a pick that
    // yielded nothing.
    std::optional<PickedFile> picked;
    QHash<QString, QByteArray> pdfs;
    QStringList pickerNames;
    QStringList clipboard;
    QList<QPair<QString, QString>> shared;
    QList<StadiumLocation> updates;
    QList<QString> previews;
    int fetches = 0;
    // Handed back for every upload whatever the position, so a second upload replaces the first
    // one's bytes in pdfs unless the test changes this.
    QString pdfPathToReturn = QStringLiteral("org-1/org-1_p1_1000.pdf");
    // Holds the callback of the latest watch; a test calls it with a list to play a change of the
    // local copy.
    std::function<void(std::vector<StadiumLocation>)> watcher;
    std::vector<QWidget *> pushed;
    int drawerOpened = 0;

    QCoro::Task<std::vector<StadiumLocation>> readPositionsLocalFirst(QString) override {
        // A copy: the task's result is moved from what it returns.
        std::vector<StadiumLocation> copy = local;
        co_return copy;
    }
    std::shared_ptr<void> watchPositions(QString, std::function<void(std::vector<StadiumLocation>)> onData) override {
        watcher = std::move(onData);
        // The handle is a mere token: letting go of it does not clear the stored callback.
        return std::make_shared<int>(0);
    }
    QCoro::Task<QList<StadiumLocation>> fetchPositions(QString) override {
        // Counted before the failure check, so refused fetches are included.
        ++fetches;
        if (remoteFailure) {
            std::rethrow_exception(remoteFailure);
        }
        QList<StadiumLocation> copy = remote;
        co_return copy;
    }
    QCoro::Task<StadiumLocation> createPosition(QString color, std::optional<QString> description, QString name,
                                                QString organizationId, QString positionTag,
                                                std::optional<QString> shortName) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        StadiumLocation created;
        // Derived from the list's size before the insertion: the first position added to an empty
        // list becomes "new-1", one added to two others "new-3".
        created.id = QStringLiteral("new-%1").arg(local.size() + 1);
        created.organizationId = organizationId;
        created.name = name;
        created.description = description;
        created.shortName = shortName;
        created.color = color;
        created.positionTag = positionTag;
        // Put in front, so that a test finds the newest position with front().
        local.insert(local.begin(), created);
        co_return created;
    }
    QCoro::Task<StadiumLocation> updatePosition(StadiumLocation position) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        // Only recorded: neither list changes, so a test that wants the saved values to be read
        // back has to put them there itself.
        updates.append(position);
        co_return position;
    }
    QCoro::Task<void> deletePosition(StadiumLocation position) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        // Matched by id alone; an id that is not in the list removes nothing and is no error.
        std::erase_if(local, [&](const StadiumLocation &p) { return p.id == position.id; });
        co_return;
    }
    QCoro::Task<std::optional<PickedFile>> pickPdf(QString pickerName) override {
        pickerNames.append(pickerName);
        co_return picked;
    }
    QCoro::Task<QString> uploadInstructionPdf(QByteArray bytes, QString, QString, QString) override {
        if (pdfFailure) {
            std::rethrow_exception(pdfFailure);
        }
        const QString path = pdfPathToReturn;
        pdfs.insert(path, bytes);
        co_return path;
    }
    QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath) override {
        if (pdfFailure) {
            std::rethrow_exception(pdfFailure);
        }
        // An unknown path gives empty bytes rather than a failure.
        const QByteArray bytes = pdfs.value(storagePath);
        co_return bytes;
    }
    QCoro::Task<void> deleteInstructionPdf(QString, QString storagePath) override {
        if (pdfFailure) {
            std::rethrow_exception(pdfFailure);
        }
        pdfs.remove(storagePath);
        co_return;
    }
    QCoro::Task<void> previewPdf(QPointer<QWidget>, QByteArray, QString title) override {
        previews.append(title);
        co_return;
    }
    QString checkinBase() override { return QStringLiteral("https://web.example/checkin/"); }
    void copyToClipboard(QString text) override { clipboard.append(text); }
    QCoro::Task<void> shareText(QPointer<QWidget>, QString text, QString subject) override {
        shared.append({text, subject});
        co_return;
    }
    QWidget *makeDashboardPanel(QString) override { return nullptr; }
    bool offersDrawer() const override { return true; }
    void openDrawer(QWidget *, QString, std::optional<QString>) override { ++drawerOpened; }
    void push(QWidget *from, QWidget *page) override {
        // The pointer is recorded for inspection only and is not owned here; the page is then
        // really pushed, so navigation behaves as in the application.
        pushed.push_back(page);
        nav::push(from, page, false);
    }
};

// The organisation is the one the test pages are opened with. The name is read as UTF-8 and may
// hold umlauts, whereas id and tag are taken as Latin-1.
inline StadiumLocation position(const char *id, const char *name, const char *tag = "both",
                                std::optional<QString> description = std::nullopt) {
    StadiumLocation p;
    p.id = QString::fromLatin1(id);
    p.organizationId = QStringLiteral("org-1");
    p.name = QString::fromUtf8(name);
    p.positionTag = QString::fromLatin1(tag);
    p.description = std::move(description);
    p.color = QStringLiteral("#1976D2");
    return p;
}

} // namespace quorvel::test
