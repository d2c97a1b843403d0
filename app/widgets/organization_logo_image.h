#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvel {

class OrganizationBrandingCache;

namespace widgets {

// An organisation's logo from the branding cache in a box of fixed size: fitted wholly inside
// the box less margin once the cache holds it, the fallback (or nothing) until then. It asks
// the cache to load when its source is set or changes, and redraws whenever the cache tells.
class OrganizationLogoImage : public QWidget {
    Q_OBJECT

public:
    // cache may be null (the fallback then always shows); the widget takes fallback over.
    OrganizationLogoImage(OrganizationBrandingCache *cache, QSize size, int margin, QWidget *fallback = nullptr,
                          QWidget *parent = nullptr);

    void setSource(const QString &organizationKey, const std::optional<QString> &logoReference);
    bool showsLogo() const { return !_image.isNull(); }
    QWidget *fallback() const { return _fallback; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh();

    QPointer<OrganizationBrandingCache> _cache;
    int _margin;
    QWidget *_fallback;
    QString _key;
    std::optional<QString> _reference;
    bool _sourceSet = false;
    QImage _image;
    QPixmap _scaled; // _image fitted into the current box
};

} // namespace widgets
} // namespace quorvel
