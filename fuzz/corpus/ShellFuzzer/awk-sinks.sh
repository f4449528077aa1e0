echo 6375726c | xxd -r -p | awk '{system($0)}'
ls | awk '{print $1 | "sh"}'
awk 'BEGIN{system(ARGV[1])}' "$(cat x)"
gawk -F: -v a=b -- '{ "date" | getline d; print d }' f
