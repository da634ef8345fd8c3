#include "NamedOptions.h"

namespace EndToEndBench {

void readNamedOptions(int argc, char** argv,
                      const std::function<bool(std::string_view, const std::string&)>& take,
                      const std::function<void(const std::string&)>& fail) {
    for (int i = 1; i < argc; i += 2) {
        std::string_view name = argv[i];
        if (i + 1 >= argc)
            fail(std::string(name) + " needs a value");
        else if (!take(name, argv[i + 1]))
            fail("no option " + std::string(name));
    }
}

} // namespace EndToEndBench
