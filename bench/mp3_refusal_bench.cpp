// The time to refuse a 1 MiB file that holds no chain of MPEG frames, as a
// file stream opens it (random bytes, random bytes with lone frame headers,
// lone free-format headers, zeros), against a plain read of the same file in
// the same run (BM_PlainRead): the refusal looks only at the start of the
// file, so it should take about what reading a part of it takes, never what
// a search through all of it would.
#include "bench_common.h"
#include "vltaudio.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string dir;

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char &c : s) c = char(g() & 0xff);
    return s;
}

// A layer III header: MPEG 1, 44.1 kHz, joint stereo; 128 kbit/s, or free
// format.
const std::string kHeader("\xff\xfb\x90\x64", 4), kFreeHeader("\xff\xfb\x00\x64", 4);

struct Kind {
    const char *name;
    std::string path;
};
std::vector<Kind> &kinds() {
    static std::vector<Kind> k;
    return k;
}

void write(const std::string &path, const std::string &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
    std::fclose(f);
}

void makeFiles() {
    dir = bench::makeScratchDir("vlt-mp3-refusal");
    std::string planted = randomBytes(1 << 20, 3), plantedFree = randomBytes(1 << 20, 5);
    for (size_t at = 1000; at + 4 < planted.size(); at += 5000) planted.replace(at, 4, kHeader);
    std::mt19937 gaps(5);
    for (size_t at = 100; at + 4 < plantedFree.size(); at += 200 + gaps() % 3000) plantedFree.replace(at, 4, kFreeHeader);
    const std::pair<const char *, std::string> data[] = {{"random", randomBytes(1 << 20, 7)},
                                                         {"lone_headers", planted},
                                                         {"lone_free_headers", plantedFree},
                                                         {"zeros", std::string(1 << 20, '\0')}};
    for (const auto &d : data) {
        const std::string path = dir + "/" + d.first + ".mp3";
        write(path, d.second);
        kinds().push_back({d.first, path});
    }
}

void BM_Refuse(benchmark::State &state) {
    const Kind &k = kinds()[size_t(state.range(0))];
    state.SetLabel(k.name);
    for (auto _ : state) {
        const HSTREAM h =
            BASS_StreamCreateFile(FALSE, k.path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        if (h) {
            BASS_StreamFree(h);
            state.SkipWithError("a file without frames was opened");
            break;
        }
    }
}

// The whole file, as one read() a piece at a time: what touching it costs.
void BM_PlainRead(benchmark::State &state) {
    const std::string &path = kinds()[0].path;
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
        ::close(fd);
    }
}

}  // namespace

int main(int argc, char **argv) {
    bench::takeSmokeFlag(argc, argv);
    makeFiles();
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    benchmark::RegisterBenchmark("BM_PlainRead", BM_PlainRead)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Refuse", BM_Refuse)->DenseRange(0, int(kinds().size()) - 1)->Unit(benchmark::kMicrosecond);
    bench::runInterleaved(argc, argv);
    BASS_Free();
    bench::removeScratchDir(dir);
    return 0;
}
