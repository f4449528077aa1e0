# Homebrew formula for quillon-scan, the command-line scanner (no Qt). Put it in a tap
# (OWNER/homebrew-quillon, Formula/quillon-scan.rb) and set url and sha256 to a release's
# source archive; `brew install --build-from-source quillon-scan` builds it with CMake.
class QuillonScan < Formula
  desc "Scans Xcode projects for build-time malware of the XCSSET and XcodeSpy kinds"
  homepage "https://github.com/OWNER/quillon"
  url "https://github.com/OWNER/quillon/archive/refs/tags/v0.1.0.tar.gz"
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"
  license :cannot_represent  # proprietary: see packaging/copyright

  depends_on "cmake" => :build
  depends_on "ninja" => :build
  depends_on "cli11" => :build
  depends_on "nlohmann-json" => :build
  depends_on "tomlplusplus" => :build
  depends_on "xxhash" => :build
  depends_on "icu4c"
  depends_on "libgit2"
  depends_on "pugixml"

  def install
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja",
           "-DQUILLON_BUILD_UI=OFF", "-DQUILLON_BUILD_TESTS=OFF",
           "-DQUILLON_VERSION=#{version}",
           "-DCMAKE_PREFIX_PATH=#{Formula["icu4c"].opt_prefix}",
           *std_cmake_args
    system "cmake", "--build", "build", "--target", "quillon-scan"
    bin.install "build/src/cli/quillon-scan"
    man1.install "man/quillon-scan.1"
  end

  test do
    assert_match version.to_s, shell_output("#{bin}/quillon-scan --version")
    (testpath/"App/App.xcodeproj").mkpath
    (testpath/"App/App.xcodeproj/project.pbxproj").write "// !$*UTF8*$!\n{ objects = { }; }\n"
    assert_match "no incidents", shell_output("#{bin}/quillon-scan #{testpath}/App")
  end
end
