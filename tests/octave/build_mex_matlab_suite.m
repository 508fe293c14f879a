function failures = build_mex_matlab_suite(srcroot)
%BUILD_MEX_MATLAB_SUITE  The MATLAB branch of matlab/build_mex.m, run in Octave
%   with a stand-in mex that records its arguments (mex_standin/): for Linux,
%   macOS and Windows (MSVC and MinGW) the options, the libraries, the entry
%   file in each link, the objects and the output names; builds that fail
%   and name the file; a mex that declares no status; the table of extra
%   inputs; the gateway's API; and, with the real GNU toolchain, that the
%   Linux link settings bind nothing to a shared libstdc++ or libgcc.
%   FAILURES = BUILD_MEX_MATLAB_SUITE(SRCROOT) prints one line per check and a
%   closing "N passed, M failed" line; returns M.

  t = suite_harness();
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(srcroot, 'matlab'));
  addpath(fullfile(here, 'mex_standin'));
  % First on the path, so that build_mex calls it instead of Octave's mex.
  warning('off', 'Octave:shadowed-function');
  addpath(fullfile(here, 'mex_standin', 'status'));

  layout = sourceLayout(srcroot);
  groups = {@() checkPlatforms(t, srcroot, layout)
            @() checkFailures(t, srcroot)
            @() checkMexWithoutStatus(t, here)
            @() checkExtraInputs(t, srcroot, layout)
            @() checkGnuStaticRuntime(t, here)
            @() checkGatewayApi(t, srcroot)};
  for k = 1:numel(groups)
    % An unexpected error fails the group it happened in; the rest still run.
    try
      groups{k}();
    catch err
      t.check(sprintf('group %d ran to the end', k), false, '%s (%s)', err.message, ...
              err.identifier);
    end
  end
  failures = t.summary();
end

% ---------------------------------------------------------------------------
% Expected values, from the source tree.

function layout = sourceLayout(root)
  layout.names = {'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', ...
                  'edgemax', 'edgemag', 'edgemag_capboth'};
  layout.entries = cellfun(@(n) fullfile(root, 'gateway', [n '.cpp']), layout.names, ...
                           'UniformOutput', false);
  % Every build links edgediff_version after the plug-ins, as they are linked.
  layout.linked = [layout.names, {'edgediff_version'}];
  layout.linkedEntries = [layout.entries, {fullfile(root, 'gateway', 'edgediff_version.cpp')}];
  gateway = cppIn(fullfile(root, 'gateway'));
  % The core's folders, from the ground floor up, compiled once for all.
  text = strtrim(strsplit(fileread(fullfile(root, 'CORE_FOLDERS')), "\n"));
  layout.core = text(~cellfun(@isempty, text) & ~strncmp(text, '#', 1));
  coreSources = cellfun(@(d) cppIn(fullfile(root, d)), layout.core, 'UniformOutput', false);
  layout.shared = [[coreSources{:}], gateway(~ismember(gateway, layout.linkedEntries))];
  layout.versionFlag = ['-DEDGEDIFF_VERSION=' ...
                        strtrim(regexp(fileread(fullfile(root, 'VERSION')), '^[^\n]*', 'match', 'once'))];
end

function files = cppIn(folder)
  listing = dir(fullfile(folder, '*.cpp'));
  files = cellfun(@(f) fullfile(folder, f), {listing.name}, 'UniformOutput', false);
end

function target = matlabTarget(platform, compiler, extension)
  target = struct('host', 'matlab', 'platform', platform, 'compiler', compiler, ...
                  'mexExtension', extension);
end

function flags = includeFlags(root, folders)
  flags = cellfun(@(d) ['-I' fullfile(root, d)], folders, 'UniformOutput', false);
end

% ---------------------------------------------------------------------------
% Running build_mex against the stand-in, and reading what it recorded.

% A new, empty output folder by its absolute path (build_mex resolves links).
function outdir = newFolder()
  outdir = tempname();
  mkdir(outdir);
  previous = cd(outdir);
  outdir = pwd();
  cd(previous);
end

function [calls, printed, identifier, message] = standinBuild(outdir, names, target)
  printed = '';
  identifier = '(no error)';
  message = '';
  try
    printed = evalc('build_mex(outdir, names, target);');
  catch err
    identifier = err.identifier;
    message = err.message;
  end
  calls = mex_standin('calls');
end

% One recorded mex call taken apart.
function c = parseCall(args, objectExtension)
  isSource = ~cellfun(@isempty, regexp(args, '\.cpp$', 'once'));
  isObject = ~cellfun(@isempty, regexp(args, ['\.' objectExtension '$'], 'once'));
  isInclude = strncmp(args, '-I', 2);
  isLibrary = strncmp(args, '-l', 2) & ~strcmp(args, '-largeArrayDims');
  isValued = false(size(args));
  c.outdir = '';
  c.output = '';
  for option = {'-outdir', '-output'}
    at = find(strcmp(args, option{1}), 1);
    if ~isempty(at) && at < numel(args)
      isValued([at, at + 1]) = true;
      c.(option{1}(2:end)) = args{at + 1};
    end
  end
  c.compile = any(strcmp(args, '-c'));
  c.sources = args(isSource);
  c.objects = args(isObject);
  c.includes = args(isInclude);
  lastObject = find(isObject, 1, 'last');
  if isempty(lastObject)
    lastObject = 0;
  end
  c.afterObjects = args(lastObject + 1:end);
  c.options = args(~(isSource | isObject | isInclude | isLibrary | isValued | strcmp(args, '-c')));
end

function parsed = parseCalls(calls, objectExtension)
  parsed = cellfun(@(a) parseCall(a, objectExtension), calls, 'UniformOutput', false);
  parsed = [parsed{:}];
end

% The first element of `items` (a struct array) for which `ok` fails, by
% its label, or '' when all pass.
function name = firstFailing(items, labels, ok)
  name = '';
  for k = 1:numel(items)
    if ~ok(items(k))
      name = labels{k};
      return;
    end
  end
end

function text = show(list)
  text = ['{' strjoin(list, ' | ') '}'];
end

% ---------------------------------------------------------------------------

function checkPlatforms(t, root, layout)
  t.group('the MATLAB build on each platform');
  gnu = 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off';
  msvc = 'COMPFLAGS=$COMPFLAGS /std:c++17';
  noUnderscore = '-DEDGEDIFF_BLAS_NO_UNDERSCORE';
  staticRuntime = 'LDFLAGS=$LDFLAGS -static-libstdc++ -static-libgcc';
  staticFirst = 'LINKLIBS=-Wl,-Bstatic -lstdc++ -Wl,-Bdynamic $LINKLIBS';
  %        platform   compiler extension    object compile options          link settings
  cases = {'linux',   '',      'mexa64',    'o',   {gnu},                  {staticRuntime, staticFirst}
           'mac',     '',      'mexmaci64', 'o',   {gnu},                  {}
           'mac',     '',      'mexmaca64', 'o',   {gnu},                  {}
           'windows', 'msvc',  'mexw64',    'obj', {noUnderscore, msvc},   {}
           'windows', 'mingw', 'mexw64',    'obj', {noUnderscore, gnu},    {staticRuntime}};
  wantIncludes = sort(includeFlags(root, [layout.core, {'gateway'}]));
  wantCompiled = sort(layout.shared);

  for k = 1:size(cases, 1)
    [platform, compiler, extension, objectExtension, compileOptions, linkSettings] = cases{k, :};
    label = sprintf('%s%s (%s)', platform, regexprep([' ' compiler], '^ $', ''), extension);
    outdir = newFolder();
    mex_standin('reset');
    [calls, printed, identifier, message] = standinBuild(outdir, layout.names, ...
        matlabTarget(platform, compiler, extension));
    t.check([label ': the build returns without error'], strcmp(identifier, '(no error)'), ...
            '%s: %s', identifier, message);
    parsed = parseCalls(calls, objectExtension);
    if isempty(parsed)
      t.check([label ': mex was called'], false, 'no call was recorded');
      continue;
    end
    compiles = parsed([parsed.compile]);
    links = parsed(~[parsed.compile]);
    % MATLAB's process holds its own CHOLMOD: the build leaves the sparse
    % factor out.
    % The release goes to every compile and link, for edgediff_version.
    wantOptions = [{'-largeArrayDims'}, compileOptions, {'-DEDGEDIFF_NO_CHOLMOD'}, ...
                   {layout.versionFlag}];

    t.check([label ': every compile and link names -largeArrayDims, none -R2018a'], ...
            all(arrayfun(@(c) sum(strcmp(c.options, '-largeArrayDims')) == 1 && ...
                              ~any(strcmp(c.options, '-R2018a')), parsed)), ...
            'options of the first call: %s', show(parsed(1).options));
    compileLabels = arrayfun(@(c) strjoin(c.sources, ' '), compiles, 'UniformOutput', false);
    bad = firstFailing(compiles, compileLabels, @(c) isequal(c.options, wantOptions));
    t.check([label ': every compile has the options ' show(wantOptions)], isempty(bad), ...
            'the compile of %s differs', bad);
    bad = firstFailing(compiles, compileLabels, @(c) isequal(sort(c.includes), wantIncludes));
    t.check([label ': every compile names the include folders of the core and the gateway'], isempty(bad), ...
            'the compile of %s differs', bad);
    compiled = [compiles.sources];
    t.same([label ': each shared and subsystem source is compiled once, no entry file'], ...
           sort(compiled), wantCompiled);
    % mex -c names each object after its source, in the folder given by -outdir.
    objectOf = struct();
    for c = compiles
      [~, base] = fileparts(c.sources{1});
      [~, folder] = fileparts(fileparts(c.sources{1}));
      objectOf.(folder).(base) = fullfile(c.outdir, [base '.' objectExtension]);
    end

    t.same([label ': one link per plug-in, in order, then edgediff_version'], {links.output}, ...
           layout.linked);
    if numel(links) ~= numel(layout.linked)
      continue;
    end
    wantLinkOptions = [wantOptions, linkSettings];
    bad = firstFailing(links, layout.linked, @(c) isequal(c.options, wantLinkOptions));
    t.check([label ': every link has the options ' show(wantLinkOptions)], isempty(bad), ...
            '%s differs', bad);
    entryOk = arrayfun(@(j) isequal(links(j).sources, layout.linkedEntries(j)), 1:numel(links));
    t.check([label ': each link compiles its own entry file and no other source'], ...
            all(entryOk), '%s', strjoin(layout.linked(~entryOk), ', '));
    % Every plug-in links the call layer, whose table names the drivers of
    % both subsystems.
    objectsOk = false(1, numel(links));
    wanted = objectsFor(objectOf, layout.shared);
    for j = 1:numel(links)
      objectsOk(j) = isequal(sort(links(j).objects), sort(wanted));
    end
    t.check([label ': each link takes the shared, call-layer and subsystem objects, .' ...
             objectExtension], all(objectsOk), '%s', strjoin(layout.linked(~objectsOk), ', '));
    bad = firstFailing(links, layout.linked, ...
                       @(c) isequal(c.afterObjects, {'-lut', '-lmwblas', '-lmwlapack'}));
    t.check([label ': every link ends with -lut (the interrupt check) -lmwblas -lmwlapack, after the objects'], ...
            isempty(bad), '%s: %s', bad, show(links(1).afterObjects));
    bad = firstFailing(links, layout.linked, @(c) strcmp(c.outdir, outdir));
    t.check([label ': every link writes to the output folder'], isempty(bad), '%s', bad);

    wantPrinted = cellfun(@(n) sprintf('build_mex: built %s', ...
                                       fullfile(outdir, [n '.' extension])), ...
                          layout.linked, 'UniformOutput', false);
    t.same([label ': reports each output by its name'], strsplit(strtrim(printed), "\n"), ...
           wantPrinted);
    helpFiles = cellfun(@(n) exist(fullfile(outdir, [n '.m']), 'file') == 2, layout.linked);
    t.check([label ': the help files are copied next to them'], all(helpFiles), ...
            'missing: %s', strjoin(layout.linked(~helpFiles), ', '));
    removeFolder(outdir);
  end
end

function objects = objectsFor(objectOf, sources)
  objects = cell(1, numel(sources));
  for k = 1:numel(sources)
    [~, base] = fileparts(sources{k});
    [~, folder] = fileparts(fileparts(sources{k}));
    objects{k} = '(not compiled)';
    if isfield(objectOf, folder) && isfield(objectOf.(folder), base)
      objects{k} = objectOf.(folder).(base);
    end
  end
end

function checkFailures(t, root)
  t.group('a MATLAB build that fails names the file');
  outdir = newFolder();
  linux = matlabTarget('linux', '', 'mexa64');
  msvc = matlabTarget('windows', 'msvc', 'mexw64');
  %        what                       target fail on                                  how       the file named
  cases = {'a compile that raises',   linux, fullfile('linsys', 'dense', 'system_factor.cpp'), 'raise', fullfile(root, 'linsys', 'dense', 'system_factor.cpp')
           'a compile with status 1', msvc,  fullfile('pairsplit', 'pair_system.cpp'), 'status', fullfile(root, 'pairsplit', 'pair_system.cpp')
           'a link that raises',      linux, fullfile('gateway', 'edgemax.cpp'),        'raise',  fullfile(outdir, 'edgemax.mexa64')
           'a link with status 1',    msvc,  fullfile('gateway', 'edgemax.cpp'),        'status', fullfile(outdir, 'edgemax.mexw64')};
  for k = 1:size(cases, 1)
    [what, target, failOn, how, file] = cases{k, :};
    mex_standin('reset');
    mex_standin('failOn', failOn, how);
    [calls, ~, identifier, message] = standinBuild(outdir, {'edgediff', 'edgemax', 'edgemag'}, ...
                                                   target);
    t.same([what ': raises build_mex:failed'], identifier, 'build_mex:failed');
    t.check([what ': ... naming ' file], ~isempty(strfind(message, file)), 'message: %s', message);
    if strcmp(how, 'raise')
      t.check([what ': ... with mex''s own message'], ...
              ~isempty(strfind(message, ['stand-in mex: the build of ' failOn ' failed'])), ...
              'message: %s', message);
    else
      t.check([what ': ... with the status'], ~isempty(strfind(message, 'mex status 1')), ...
              'message: %s', message);
    end
    t.check([what ': ... and stops there'], ~isempty(calls) && ...
            any(~cellfun(@isempty, strfind(calls{end}, failOn))), ...
            'the last call was %s', show(calls{end}));
  end
  removeFolder(outdir);
end

function checkMexWithoutStatus(t, here)
  t.group('a mex that declares no status output');
  statusFolder = fullfile(here, 'mex_standin', 'status');
  plainFolder = fullfile(here, 'mex_standin', 'no_status');
  rmpath(statusFolder);
  addpath(plainFolder);
  restore = onCleanup(@() swapFolders(plainFolder, statusFolder));
  % The stand-in really refuses an output: asking for one would fail.
  [identifier, ~] = errorOf(@() statusOf('-c', 'x.cpp'));
  t.check('the stand-in cannot be asked for a status', ~strcmp(identifier, '(no error)'), ...
          'it returned one');

  outdir = newFolder();
  mex_standin('reset');
  [calls, ~, identifier, message] = standinBuild(outdir, {'edgediff', 'edgemag'}, ...
                                                 matlabTarget('linux', '', 'mexa64'));
  t.check('build_mex calls it without asking for a status', strcmp(identifier, '(no error)'), ...
          '%s: %s', identifier, message);
  links = sum(cellfun(@(c) ~any(strcmp(c, '-c')), calls));
  t.same('... and links both plug-ins and edgediff_version', links, 3);
  mex_standin('reset');
  mex_standin('failOn', 'edgemag.cpp', 'raise');
  [~, ~, identifier, message] = standinBuild(outdir, {'edgediff', 'edgemag'}, ...
                                             matlabTarget('linux', '', 'mexa64'));
  t.same('a link that raises still raises build_mex:failed', identifier, 'build_mex:failed');
  t.check('... naming the file', ~isempty(strfind(message, fullfile(outdir, 'edgemag.mexa64'))), ...
          'message: %s', message);
  removeFolder(outdir);
end

function status = statusOf(varargin)
  status = mex(varargin{:});
end

function swapFolders(remove, add)
  rmpath(remove);
  addpath(add);
end

function checkExtraInputs(t, root, layout)
  t.group('the table of extra sources, include folders, options and libraries');
  target = matlabTarget('linux', '', 'mexa64');
  target.extra = struct('sources', {{fullfile('linsys', 'lowrank', 'low_rank_route.cpp')}}, ...
                        'includeDirs', {{'/usr/include/suitesparse'}}, ...
                        'compileFlags', {{'-DEDGEDIFF_THREADS=4'}}, ...
                        'libraries', {{'-lcholmod', '-lamd'}});
  outdir = newFolder();
  mex_standin('reset');
  [calls, ~, identifier, message] = standinBuild(outdir, {'edgediff'}, target);
  t.check('a build with extra inputs returns without error', strcmp(identifier, '(no error)'), ...
          '%s: %s', identifier, message);
  parsed = parseCalls(calls, 'o');
  compiles = parsed([parsed.compile]);
  links = parsed(~[parsed.compile]);
  extraSource = fullfile(root, 'linsys', 'lowrank', 'low_rank_route.cpp');
  t.same('the extra source (relative to the source root) is compiled once, with the others', ...
         sort([compiles.sources]), sort([layout.shared, {extraSource}]));
  wantIncludes = sort([includeFlags(root, [layout.core, {'gateway'}]), ...
                       {'-I/usr/include/suitesparse'}]);
  t.check('every compile and link has the extra include folder (absolute, as given)', ...
          all(arrayfun(@(c) isequal(sort(c.includes), wantIncludes), parsed)), ...
          'the first call has %s', show(parsed(1).includes));
  t.check('every compile and link has the extra option', ...
          all(arrayfun(@(c) any(strcmp(c.options, '-DEDGEDIFF_THREADS=4')), parsed)), ...
          'the first call has %s', show(parsed(1).options));
  t.same('two links: the plug-in and edgediff_version', numel(links), 2);
  for link = links
    t.check('the link takes the extra source''s object', ...
            any(~cellfun(@isempty, regexp(link.objects, '[/\\]low_rank_route\.o$', 'once'))), ...
            'objects: %s', show(link.objects));
    t.check('the extra libraries come after the objects and before the BLAS', ...
            isequal(link.afterObjects, {'-lcholmod', '-lamd', '-lmwblas', '-lmwlapack'}), ...
            'after the objects: %s', show(link.afterObjects));
  end
  removeFolder(outdir);
end

% The Linux link settings, given to the real GNU toolchain the way mex
% substitutes them ($LDFLAGS and $LINKLIBS replaced by mex's own values),
% link a small C++ library; readelf then shows whether anything in it binds
% to a shared libstdc++ or libgcc (a NEEDED entry or a GLIBCXX_, CXXABI_ or
% GCC_ version requirement), which is what fails to load against MATLAB's
% older libstdc++.
function checkGnuStaticRuntime(t, here)
  t.group('the Linux link settings with the GNU toolchain');
  outdir = newFolder();
  mex_standin('reset');
  [calls, ~, identifier] = standinBuild(outdir, {'edgediff'}, matlabTarget('linux', '', 'mexa64'));
  removeFolder(outdir);
  t.same('the Linux build records a link', identifier, '(no error)');
  link = calls{end};
  ldflags = settingOf(link, 'LDFLAGS');
  linklibs = settingOf(link, 'LINKLIBS');

  work = newFolder();
  object = fullfile(work, 'probe.o');
  [status, output] = system(sprintf('g++ -std=c++17 -fPIC -O2 -c "%s" -o "%s" 2>&1', ...
                                    fullfile(here, 'cxx_runtime_probe.cpp'), object));
  t.check('the probe compiles', status == 0, '%s', output);
  mexLdflags = '-shared';
  %        what                                         LDFLAGS                           LINKLIBS                                  binds
  cases = {'mex''s libraries without -lstdc++',         expand(ldflags, 'LDFLAGS', mexLdflags), expand(linklibs, 'LINKLIBS', '-lm'),       false
           'mex''s libraries naming -lstdc++',          expand(ldflags, 'LDFLAGS', mexLdflags), expand(linklibs, 'LINKLIBS', '-lm -lstdc++'), false
           'no settings (the check can fail)',          mexLdflags,                       '-lm -lstdc++',                           true
           'LDFLAGS alone, mex''s libraries naming -lstdc++', expand(ldflags, 'LDFLAGS', mexLdflags), '-lm -lstdc++',             true};
  for k = 1:size(cases, 1)
    [what, ld, libs, binds] = cases{k, :};
    library = fullfile(work, sprintf('probe%d.so', k));
    [status, output] = system(sprintf('g++ %s "%s" %s -o "%s" 2>&1', ld, object, libs, library));
    if status ~= 0
      t.check([what ': links'], false, '%s', output);
      continue;
    end
    [~, dynamic] = system(sprintf('readelf -d "%s"', library));
    [~, versions] = system(sprintf('readelf -V "%s"', library));
    found = ~isempty(regexp(dynamic, 'NEEDED.*\[(libstdc\+\+|libgcc_s)', 'once')) || ...
            ~isempty(regexp(versions, 'Name: (GLIBCXX_|CXXABI_|GCC_)', 'once'));
    if binds
      t.same([what ': binds to the shared runtime'], found, true);
    else
      t.same([what ': binds nothing to a shared libstdc++ or libgcc'], found, false);
    end
  end
  removeFolder(work);
end

% The value of NAME=value among a call's arguments; '$NAME' (mex's own value
% unchanged) when the call does not set it.
function value = settingOf(args, name)
  value = ['$' name];
  at = find(strncmp(args, [name '='], numel(name) + 1), 1);
  if ~isempty(at)
    value = args{at}(numel(name) + 2:end);
  end
end

function text = expand(setting, name, value)
  text = strrep(setting, ['$' name], value);
end

% Built with -largeArrayDims, the gateway must keep to that API: mxGetPr for
% real data, never the typed accessors that exist only with -R2018a.
function checkGatewayApi(t, root)
  t.group('the gateway keeps to the -largeArrayDims API');
  files = [dir(fullfile(root, 'gateway', '*.cpp')); dir(fullfile(root, 'gateway', '*.h'))];
  typed = {};
  usesGetPr = false;
  for k = 1:numel(files)
    text = fileread(fullfile(root, 'gateway', files(k).name));
    found = regexp(text, ['\<mx(Get|Set)(Complex)?(Doubles|Singles|Int8s|Uint8s|Int16s|' ...
                          'Uint16s|Int32s|Uint32s|Int64s|Uint64s|Logicals|Chars)\>'], 'match');
    typed = [typed, strcat(files(k).name, ': ', found)];
    usesGetPr = usesGetPr || ~isempty(regexp(text, '\<mxGetPr\>', 'once'));
  end
  t.check('no R2018a typed accessor (mxGetDoubles, ...) in gateway/', isempty(typed), '%s', ...
          strjoin(typed, ', '));
  t.check('real data is read with mxGetPr', usesGetPr, 'mxGetPr not found in gateway/');
end

function removeFolder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(folder, 's');
  end
end
