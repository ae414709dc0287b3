# hanzisorter: the two commands a new user needs are `make run` and `make test`.
BUILD     ?= build
BUILDTYPE ?= Release
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX    ?= /usr/local
# CI builds with warnings as errors.
WERROR    := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: all deps build run test e2e install bench tables clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DHANZISORTER_WERROR=$(WERROR) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/hanzisorter -o $(BUILD)/example.ind -t $(BUILD)/example.ilg examples/example.idx
	@echo "----- $(BUILD)/example.ind -----"
	@cat $(BUILD)/example.ind

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A real LaTeX round trip of examples/book.tex, style files found through
# kpsewhich, and the install; needs a TeX installation and a Chinese font.
E2E_PACKAGES := texlive-xetex texlive-latex-base texlive-latex-recommended \
                fonts-wqy-microhei poppler-utils groff-base
e2e: build
	@scripts/install-deps.sh $(E2E_PACKAGES)
	@tests/e2e/run.sh $(BUILD)

# The program and its man page under $(PREFIX), staged below $(DESTDIR) if given.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@bench/run.sh $(BUILD)

# Regenerates the character tables from the installed Debian packages.
tables: deps
	python3 tools/gen_cjk_tables.py --out src/cjk

clean:
	rm -rf $(BUILD)
