#pragma once

#include "mac-host/MacKeyTable.h"

#include <functional>
#include <memory>
#include <mutex>

namespace RemoteFramebufferServer {

// The keyboard input sources of the platform: the key translation of the
// current layout and of the current ASCII-capable one (none when missing),
// and the notice that the selected layout changed.
class MacInputSources {
  public:
    virtual ~MacInputSources() = default;
    virtual std::shared_ptr<const MacKeyTranslator> currentLayout() = 0;
    virtual std::shared_ptr<const MacKeyTranslator> asciiCapableLayout() = 0;
    // Calls `changed` after every change of the selected layout, on the
    // thread that may rebuild tables. By default there is no notice.
    virtual void watch(std::function<void()> changed) { (void)changed; }
};

// The tables of the current and the ASCII-capable keyboard layout, rebuilt
// when the layout changes, falling back to the built-in US ANSI table.
//
// Lookups come from any thread (inside the injector's lock); `reload()` runs
// on the thread the sources notify. The lock guards only the two tables and
// is never held across a translation.
class MacKeyboardLayouts : public MacKeyLayout, public std::enable_shared_from_this<MacKeyboardLayouts> {
  public:
    // Builds both tables at once and rebuilds them on each notice.
    static std::shared_ptr<MacKeyboardLayouts> make(std::shared_ptr<MacInputSources> sources);

    explicit MacKeyboardLayouts(std::shared_ptr<MacInputSources> sources);

    void reload();

    std::optional<MacKeyStroke> typing(const std::string& character) const override;
    std::optional<MacKeyStroke> shortcut(const std::string& character) const override;
    std::optional<MacKeyStroke> commandShortcut(const std::string& character) const override;
    std::optional<MacKeyStroke> controlShortcut(const std::string& character) const override;

    using Table = std::shared_ptr<const MacKeyTable>;
    static std::optional<MacKeyStroke> typing(const std::string& character, const Table& current, const Table& asciiCapable);
    static std::optional<MacKeyStroke> shortcut(const std::string& character, const Table& current, const Table& asciiCapable);
    static std::optional<MacKeyStroke> commandShortcut(const std::string& character, const Table& current,
                                                       const Table& asciiCapable);
    static std::optional<MacKeyStroke> controlShortcut(const std::string& character, const Table& current,
                                                       const Table& asciiCapable);

  private:
    std::pair<Table, Table> tables() const;

    std::shared_ptr<MacInputSources> sources;
    mutable std::mutex lock;
    Table current;
    Table asciiCapable;
};

} // namespace RemoteFramebufferServer
