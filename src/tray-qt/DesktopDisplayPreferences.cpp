/*
 * Answers two display questions from GSettings, each through a Setting that looks up its key once
 * and then holds either an open settings object or null. Every question reads the current value,
 * or takes the caller's fallback where the object is null.
 */
#include "tray-qt/DesktopDisplayPreferences.h"

#include <gio/gio.h>

namespace quenmire::tray_qt {

// One Boolean key, or nothing where its schema or key is not installed
// (asking GSettings for an unknown schema would end the process).
struct DesktopDisplayPreferences::Setting {
    GSettings* settings = nullptr;
    const char* key;

    Setting(const char* schemaId, const char* keyName) : key(keyName) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
        if (!schema) return;
        // The key is checked as well, since reading one that the schema lacks would also end the
        // process. The schema reference served only this check and is released either way.
        if (g_settings_schema_has_key(schema, key)) settings = g_settings_new(schemaId);
        g_settings_schema_unref(schema);
    }
    ~Setting() {
        if (settings) g_object_unref(settings);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    bool read(bool absent) const {
        return settings ? g_settings_get_boolean(settings, key) != FALSE : absent;
    }
};

DesktopDisplayPreferences::DesktopDisplayPreferences()
    : animations_(std::make_unique<Setting>("org.gnome.desktop.interface", "enable-animations")),
      highContrast_(std::make_unique<Setting>("org.gnome.desktop.a11y.interface", "high-contrast")) {}

// Defined here because unique_ptr needs the complete Setting to delete it.
DesktopDisplayPreferences::~DesktopDisplayPreferences() = default;

bool DesktopDisplayPreferences::reduceMotion() const {
    // The key says that animations are on, so the answer is its opposite; a missing key counts as
    // true and gives no reduced motion.
    return !animations_->read(true);
}

bool DesktopDisplayPreferences::increaseContrast() const {
    return highContrast_->read(false);
}

} // namespace quenmire::tray_qt
