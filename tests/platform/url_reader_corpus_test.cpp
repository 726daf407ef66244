// The URL reader fuzz target as an ordinary test: every seed of its corpus,
// then deterministic mutations of each (flipped, inserted, removed and
// duplicated bytes, cut ends), so that every test run fuzzes a little under
// the sanitizers too.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::string> corpus() {
    const std::string dir = std::string(VELTAMO_URL_CORPUS);
    std::vector<std::string> seeds;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(dir + "/" + e->d_name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            seeds.push_back(ss.str());
        }
        closedir(d);
    }
    return seeds;
}

int run(const std::string &s) { return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }

TEST(UrlReaderCorpus, EverySeedRuns) {
    const auto seeds = corpus();
    ASSERT_GE(seeds.size(), 8u);
    for (auto &s : seeds) EXPECT_EQ(run(s), 0);
}

TEST(UrlReaderCorpus, MutationsOfTheSeedsRun) {
    std::mt19937 rng(20261213);
    const auto seeds = corpus();
    for (auto &seed : seeds) {
        for (int i = 0; i < 20000; ++i) {
            std::string s = seed;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits && !s.empty(); ++e) {
                const size_t at = rng() % s.size();
                switch (rng() % 5) {
                    case 0: s[at] = char(s[at] ^ (1 << (rng() % 8))); break;
                    case 1: s.insert(at, 1, char(rng())); break;
                    case 2: s.erase(at, 1 + rng() % 8); break;
                    case 3: s.insert(at, s.substr(at, 1 + rng() % 64)); break;
                    case 4: s.resize(at); break;
                }
            }
            run(s);
        }
    }
}

}  // namespace
