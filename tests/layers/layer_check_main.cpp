// scopelab_layer_check [ROOT [TABLE]]: every include under ROOT (default: the
// source tree this was built from) that TABLE (default: ROOT/docs/layers.txt)
// forbids, one "file:line: rule" a line; exit status 1 when there is any.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/layers/layer_check.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc > 3) {
        std::cerr << "usage: scopelab_layer_check [ROOT [TABLE]]\n";
        return 2;
    }
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(SCOPELAB_SOURCE_DIR);
    const fs::path tablePath = argc > 2 ? fs::path(argv[2]) : root / "docs/layers.txt";
    std::ifstream in(tablePath);
    if (!in || !fs::is_directory(root)) {
        std::cerr << "scopelab_layer_check: cannot read " << (in ? root : tablePath).string() << "\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const scopelab::Result<scopelab::layers::LayerTable> table = scopelab::layers::parseLayerTable(text.str());
    if (!table.ok()) {
        std::cerr << tablePath.string() << ": " << table.message() << "\n";
        return 2;
    }
    const auto found = scopelab::layers::checkTree(root, *table);
    for (const auto& v : found) std::cout << v.text() << "\n";
    return found.empty() ? 0 : 1;
}
