// GIO's headers first: Qt's keywords would change them.
#include <gio/gio.h>

#include "tray-qt/DesktopDisplayPreferences.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

using namespace quenmire::tray_qt;

TEST(DesktopDisplayPreferences, ReadsTheDesktopsAnimationAndContrastSettings) {
    // The memory backend starts from the schema defaults and keeps the writes below out of the
    // user's own settings. It has to be chosen before GIO first creates its default backend.
    TestSupport::ScopedEnvironment memory("GSETTINGS_BACKEND", "memory");
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because `g_settings_new` aborts the process when a schema is not installed.
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "the desktop's settings schemas are not installed";
    g_settings_schema_unref(schema);

    DesktopDisplayPreferences preferences;
    EXPECT_FALSE(preferences.reduceMotion());
    EXPECT_FALSE(preferences.increaseContrast());

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    g_settings_set_boolean(a11y, "high-contrast", TRUE);
    // The same `preferences` object must report values written after it was made, so it cannot
    // keep its first answers.
    EXPECT_TRUE(preferences.reduceMotion());
    EXPECT_TRUE(preferences.increaseContrast());
    g_settings_reset(interface, "enable-animations");
    g_settings_reset(a11y, "high-contrast");
    g_object_unref(interface);
    g_object_unref(a11y);
}

} // namespace
