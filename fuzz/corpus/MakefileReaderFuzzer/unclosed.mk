all:
	echo $(oops
X = a \
 b\
