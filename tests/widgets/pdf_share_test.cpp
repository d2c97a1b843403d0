/*
 * Drives one save from the share request through the file dialog to the written file and its
 * confirmation. The user's steps are queued on timers first, because the test then stays inside
 * the running share task until it finishes.
 */
#include "platform/app_folders.h"
#include "platform/pdf_share.h"
#include "support/coro_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quorvel;

// Saving confirms over the window that asked; the dialog opens in the user's documents, never in
// the application's own folder of offline data.
TEST(DesktopPdfShare, ASavedPdfIsConfirmedOverItsWindow) {
    EXPECT_NE(QDir(applicationDocumentsFolder()).absolutePath(), QDir(userDocumentsFolder()).absolutePath());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Protokoll.pdf"));
    QWidget window;
    window.show();
    QList<QPair<QWidget *, QString>> confirmed;
    // The first callback returns each text key as its own text; the second only records the window
    // and path, so the checks can read them afterwards.
    DesktopPdfShare share([](const char *key) { return QString::fromLatin1(key); },
                          [&](QWidget *over, const QString &path) {
                              confirmed.append({over, path});
                          });
    QTimer::singleShot(0, &window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("pdf_share_save"))->click();
        // The save dialog appears only in response to the click, so looking it up waits for
        // another turn of the event loop.
        QTimer::singleShot(0, &window, [&] {
            auto *dialog = window.findChild<QFileDialog *>(QStringLiteral("pdf_share_save_dialog"));
            ASSERT_TRUE(dialog);
            dialog->selectFile(target);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its override
        });
    });
    test::runTask(share.sharePdf(QByteArray("%PDF-1.4\n"), QStringLiteral("Protokoll"), &window));
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].first, &window);
    EXPECT_EQ(confirmed[0].second, target);
    EXPECT_TRUE(QFile::exists(target));
}
