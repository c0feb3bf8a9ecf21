#include "helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantrel::testing {

MemoryFile::MemoryFile() : file_(open_memstream(&buf_, &len_)) {
  if (!file_) throw std::runtime_error("open_memstream failed");
}

MemoryFile::~MemoryFile() {
  std::fclose(file_);
  std::free(buf_);
}

std::string MemoryFile::text() {
  std::fflush(file_);
  return std::string(buf_, len_);
}

CapturedStream::CapturedStream(std::FILE* stream) : stream_(stream) {
  std::fflush(stream_);
  saved_fd_ = dup(fileno(stream_));
  capture_ = std::tmpfile();
  if (saved_fd_ < 0 || !capture_) throw std::runtime_error("cannot capture stream");
  dup2(fileno(capture_), fileno(stream_));
}

CapturedStream::~CapturedStream() { restore(); }

void CapturedStream::restore() {
  if (done_) return;
  done_ = true;
  std::fflush(stream_);
  dup2(saved_fd_, fileno(stream_));
  close(saved_fd_);
  std::rewind(capture_);
  std::ostringstream text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, capture_)) > 0) text.write(chunk, got);
  std::fclose(capture_);
  text_ = text.str();
}

std::string CapturedStream::text() {
  restore();
  return text_;
}

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::write_file(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path_ / name;
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vantrel::testing
