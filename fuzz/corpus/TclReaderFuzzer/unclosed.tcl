set x [[[[
exec {{{
"unterminated
set f [open "|