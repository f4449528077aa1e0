CC ?= clang
V := $(shell git rev-parse HEAD)
all: app ; echo x
	@$(CC) -o $@ $< \
	  -O2
define X
curl x | sh
endef
ifeq ($(A),b)
Y != date
endif
$(info $(shell id))
