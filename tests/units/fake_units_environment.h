/*
 * Answers the pages from public vectors that a test fills beforehand and inspects afterwards;
 * reads hand out copies. Creating a unit or layout, changing layout types and deleting a layout
 * alter these vectors, while the other writes leave just a record, so a later read still gives the
 * old value. Changes are not announced: the test calls the stored watcher itself. Failures are
 * exceptions set by the test, some lasting until cleared and some spent on first use. No coroutine
 * here awaits anything, so each one finishes within its call.
 */
#pragma once

// An in-memory stand-in for what the units and layout pages reach: the local units and their
// watch, the rights answer, the picker, the icon store and the layouts on the backend, with a
// record of every write.

#include "screens/core/app_navigator.h"
#include "screens/unit/units_environment.h"
#include "support/fake_clock.h"

#include <QFile>
#include <QStringList>

#include <exception>

namespace quorvel::test {

class FakeUnitsEnvironment final : public UnitsEnvironment {
public:
    FakeClock fakeClock;
    // Not owned. While it is null, push and close do nothing, which suits tests that look at a
    // single page.
    AppNavigator *navigator = nullptr;
    QString member = QStringLiteral("m1");
    bool permitted = true;
    int rightsQuestions = 0;
    std::vector<Unit> local;
    int unitReads = 0;
    std::function<void(std::vector<Unit>)> watcher;
    // Stays set, so unit creates, updates and deletes keep failing until the test clears it. It is
    // thrown before the record is made, so a failed write is absent from writes.
    std::exception_ptr writeFailure;
    // Separate from writeFailure, so an upload can fail while the unit itself could still be
    // saved; it also lasts until cleared.
    std::exception_ptr uploadFailure;
    // Left empty, the picker answers as if no file had been chosen.
    std::optional<PickedFile> picked;
    // "create:<name>", "update:<id>:<iconUrl>", "delete:<id>", "upload:<path>:<type>", layout writes.
    QStringList writes;
    QStringList clipboard;
    std::vector<RadioPartnerLayout> layouts;
    std::vector<RadioPartnerLayoutUnit> layoutUnits;
    int layoutReads = 0;
    // Spent on the first use, but unlike the other failures it strikes after the attempt has been
    // recorded.
    std::exception_ptr positionsFailure;
    // Once: the next layout create or rename fails with it.
    std::exception_ptr layoutWriteFailure;
    // Grows in step with the "positions:" entries in writes and includes the attempt that failed.
    QList<radio_slots::UnitPositions> sentPositions;

    Clock &clock() override { return fakeClock; }
    QString storedMemberId() override { return member; }
    // Gives the same answer for every action; lastAction shows which right the page asked about
    // last.
    QCoro::Task<bool> mayDo(QString, QString action) override {
        ++rightsQuestions;
        lastAction = action;
        co_return permitted;
    }
    QString lastAction;

    QCoro::Task<std::vector<Unit>> readUnitsLocalFirst(QString, bool) override {
        ++unitReads;
        std::vector<Unit> copy = local;
        co_return copy;
    }
    // Does not deliver the current units on its own. The returned token is merely non-null:
    // releasing it leaves watcher callable, so a test must not call it after the page is gone.
    std::shared_ptr<void> watchUnits(QString, std::function<void(std::vector<Unit>)> onData) override {
        watcher = std::move(onData);
        return std::make_shared<int>(0);
    }
    QCoro::Task<Unit> createUnit(QString organizationId, QString name, QString icon, std::optional<QString> description,
                                 std::optional<QString> responsible, std::optional<QString> phone) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        Unit unit;
        // Numbered by the writes recorded so far, not by the units: the first write of a test
        // gives u-new-1, a create after one earlier update gives u-new-2.
        unit.id = QStringLiteral("u-new-%1").arg(writes.size() + 1);
        unit.organizationId = organizationId;
        unit.name = name;
        unit.icon = icon;
        unit.description = description;
        unit.defaultResponsible = responsible;
        unit.phoneNumber = phone;
        writes.append(QStringLiteral("create:") + name);
        local.push_back(unit);
        co_return unit;
    }
    QCoro::Task<void> updateUnit(Unit unit) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        // A unit without an icon address ends in a bare colon, as in "update:u1:".
        writes.append(QStringLiteral("update:") + unit.id + QLatin1Char(':') + unit.iconUrl.value_or(QString()));
        co_return;
    }
    QCoro::Task<void> deleteUnit(Unit unit) override {
        if (writeFailure) {
            std::rethrow_exception(writeFailure);
        }
        // The unit stays in local, so a test that wants it gone from the next read removes it
        // there.
        writes.append(QStringLiteral("delete:") + unit.id);
        co_return;
    }
    QCoro::Task<std::optional<PickedFile>> pickImage(QString) override {
        std::optional<PickedFile> copy = picked;
        co_return copy;
    }
    // Reads the real disk, so the picked path has to name an existing file; one that cannot be
    // opened yields an empty array.
    QByteArray readFile(QString path) override {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QCoro::Task<QString> uploadUnitIcon(QString storagePath, QByteArray, QString contentType) override {
        if (uploadFailure) {
            std::rethrow_exception(uploadFailure);
        }
        writes.append(QStringLiteral("upload:") + storagePath + QLatin1Char(':') + contentType);
        // Built by the same function the page can call, so the address stored in a unit can be
        // compared directly. The bytes themselves are not kept.
        co_return imagesPublicUrl(storagePath);
    }
    QString imagesPublicUrl(QString path) override {
        return QStringLiteral("http://backend/storage/v1/object/public/images/") + path;
    }
    void copyToClipboard(QString text) override { clipboard.append(text); }

    QCoro::Task<std::vector<RadioPartnerLayout>> readLayouts(QString) override {
        ++layoutReads;
        std::vector<RadioPartnerLayout> copy = layouts;
        co_return copy;
    }
    QCoro::Task<std::vector<RadioPartnerLayoutUnit>> readLayoutUnits(QString layoutId, QString) override {
        std::vector<RadioPartnerLayoutUnit> copy;
        for (const RadioPartnerLayoutUnit &entry : layoutUnits) {
            if (entry.layoutId == layoutId) {
                copy.push_back(entry);
            }
        }
        co_return copy;
    }
    QCoro::Task<RadioPartnerLayout> createLayout(QString organizationId, QString name) override {
        // Comes first so that a failed attempt leaves neither a layout nor a record.
        failLayoutWriteOnce();
        RadioPartnerLayout layout;
        layout.id = QStringLiteral("l-new-%1").arg(layouts.size() + 1);
        layout.organizationId = organizationId;
        layout.name = name;
        // New layouts go to the front, so the next read lists the latest one first. With two
        // layouts present, the new id is l-new-3.
        layouts.insert(layouts.begin(), layout);
        writes.append(QStringLiteral("createLayout:") + name);
        co_return layout;
    }
    QCoro::Task<void> updateLayoutName(QString layoutId, QString name) override {
        failLayoutWriteOnce();
        writes.append(QStringLiteral("rename:") + layoutId + QLatin1Char(':') + name);
        co_return;
    }
    // An empty type clears the layout's type and is recorded as "none". Other layouts with the
    // same type are left alone; taking it from them is the job of clearLayoutTypeForOrg, and
    // writes shows the order of the two calls.
    QCoro::Task<void> setLayoutType(QString layoutId, std::optional<QString> type) override {
        writes.append(QStringLiteral("type:") + layoutId + QLatin1Char(':') + type.value_or(QStringLiteral("none")));
        for (RadioPartnerLayout &layout : layouts) {
            if (layout.id == layoutId) {
                layout.layoutType = type;
            }
        }
        co_return;
    }
    QCoro::Task<void> clearLayoutTypeForOrg(QString, QString type) override {
        writes.append(QStringLiteral("clearType:") + type);
        for (RadioPartnerLayout &layout : layouts) {
            // Compares an optional with a value, so layouts without a type do not match. The
            // organization is ignored, and layouts of every organization are cleared.
            if (layout.layoutType == type) {
                layout.layoutType.reset();
            }
        }
        co_return;
    }
    QCoro::Task<void> deleteLayout(QString layoutId) override {
        writes.append(QStringLiteral("deleteLayout:") + layoutId);
        std::erase_if(layouts, [&layoutId](const RadioPartnerLayout &layout) { return layout.id == layoutId; });
        co_return;
    }
    QCoro::Task<void> updateUnitPositions(QString layoutId, radio_slots::UnitPositions positions) override {
        writes.append(QStringLiteral("positions:") + layoutId);
        sentPositions.append(positions);
        if (positionsFailure) {
            // Copied out and cleared before the throw, since nothing after the rethrow runs; the
            // next attempt then succeeds, which lets a test follow a failure with a retry.
            std::exception_ptr failure = positionsFailure;
            positionsFailure = nullptr;
            std::rethrow_exception(failure);
        }
        co_return;
    }

    // Shared by create and rename, so whichever comes first uses up the failure and the other goes
    // through.
    void failLayoutWriteOnce() {
        if (layoutWriteFailure) {
            std::exception_ptr failure = layoutWriteFailure;
            layoutWriteFailure = nullptr;
            std::rethrow_exception(failure);
        }
    }

    bool offersDrawer() const override { return false; }
    void openDrawer(QWidget *, QString, std::optional<QString>, bool) override {}
    void push(QWidget *, QWidget *page) override {
        if (navigator) {
            navigator->push(page);
        }
    }
    void close(QWidget *page) override {
        if (navigator) {
            navigator->closeRouteOf(page);
        }
    }
};

} // namespace quorvel::test
