function failures = build_mex_suite(srcroot)
%BUILD_MEX_SUITE  Runs matlab/build_mex.m in Octave and checks what it built.
%   FAILURES = BUILD_MEX_SUITE(SRCROOT) builds the seven plug-ins from the
%   sources under SRCROOT into a temporary folder, calls them from there,
%   checks their symbols, and checks that a build that fails says which file
%   did not build. Prints a closing "N passed, M failed" line; returns M.

  t = suite_harness();
  addpath(fullfile(srcroot, 'matlab'));
  names = {'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', ...
           'edgemax', 'edgemag', 'edgemag_capboth'};
  outdir = tempname();
  previousFlags = getenv('CXXFLAGS');

  t.group('build_mex builds the seven plug-ins');
  try
    quietBuild(outdir, names);
    built = true;
  catch err
    built = false;
    fprintf('%s\n', err.message);
  end
  t.check('build_mex(outdir) returns without error', built, 'it raised an error (above)');
  t.same('CXXFLAGS is as it was before the build', getenv('CXXFLAGS'), previousFlags);
  addpath(outdir);

  n = 60;
  p = 40;
  A = sin((1:n)' * (1:p) * 0.731 + (1:n)' * 0.1) + 0.3 * cos((1:n)' * 1.3 * ones(1, p));
  y = A * sin((1:p)' * 0.9) + 0.05 * cos((1:n)' * 2.1);
  reference = A \ y;
  for k = 1:numel(names)
    name = names{k};
    file = fullfile(outdir, [name '.mex']);
    t.check([name ': the MEX file and its help file are in the output folder'], ...
            isFile(file) && isFile(fullfile(outdir, [name '.m'])), ...
            'missing in %s', outdir);
    t.same([name ': Octave calls the file just built'], which(name), file);
    try
      x = feval(name, A, y, [1:p - 1; 2:p], 0, 0, struct('rho', 1, 'aTol', 1e-13, 'aMaxIter', 1e5));
    catch err
      x = err.message;
    end
    t.close([name ': least squares agrees with A\y'], x, reference, 1e-8);
    [status, exported] = system(sprintf('nm -D --defined-only "%s"', file));
    t.check([name ': exports mexFunction only'], status == 0 && ...
            isequal(strtrim(regexprep(exported, '^\S+\s+\S+\s+', '', 'lineanchors')), 'mexFunction'), ...
            'nm says: %s', exported);
    [status, imported] = system(sprintf('nm -D --undefined-only "%s"', file));
    t.check([name ': imports none of dgemv_, dgemm_, dpotrf_, dpotrs_'], status == 0 && ...
            isempty(regexp(imported, '\s(dgemv_|dgemm_|dpotrf_|dpotrs_)\s*$', 'once', 'lineanchors')), ...
            'nm says: %s', imported);
  end
  t.close('edgediff from build_mex gives the worked example', ...
          edgediff([1 1; 1 0; 0 1; 0 1], [1; 2; 3; 4], [1; 2], 0.5, 0.5, ...
                   struct('wt', -1, 'rho', 1, 'aMaxIter', 2)), [0; 1.84375], 1e-12);
  [~, build] = edgediff_version();
  t.same('edgediff_version from build_mex: the definitions of BUILD_DEFINITIONS', ...
         build.definitions, listedDefinitions(srcroot));
  rmpath(outdir);

  % Under an address-space limit set before Octave starts, with OpenBLAS's
  % default thread count: the plug-ins' pool is sized to the limit when they
  % load, so a dense call at p = 6000 runs or is refused naming RLIMIT_AS,
  % and octave-cli then ends by itself (an unsized pool cannot map its
  % buffers, retries forever, and octave-cli never exits). The data is built
  % without a matrix product: Octave's own BLAS is not under test here.
  t.group('the plug-ins build_mex built, under an address-space limit');
  call = sprintf(['addpath(''%s''); A = sin(0.37 * ((1:50)'' .* (1:6000))); y = A(:, 1); ' ...
                  'try, edgediff(A, y, zeros(2, 0), 0.1, 0.1, struct(''solver'', ''dense'', ' ...
                  '''aMaxIter'', 5)); disp(''RAN''), catch err, disp(err.identifier), ' ...
                  'disp(err.message), end'], outdir);
  % Where Octave's own BLAS is OpenBLAS, its pool of one worker per CPU
  % needs about 2 GB of address space and, under less, keeps octave-cli from
  % exiting by itself: the lower limits are left out there.
  limits = [1.5, 2, 3, 4];
  if strncmp(version('-blas'), 'OpenBLAS', 8)
    limits = [3, 4];
  end
  for gib = limits
    command = sprintf(['env -u OPENBLAS_NUM_THREADS timeout -s KILL 120 bash -c ' ...
                       '''ulimit -v %d; exec "$0" --no-history --norc --quiet --eval "$1"'' ' ...
                       '"%s" "%s" 2>&1'], round(gib * 2^20), octaveCli(), call);
    [status, out] = system(command);
    t.check(sprintf('under %g GiB: a p = 6000 call runs or names RLIMIT_AS, and exit follows', gib), ...
            status == 0 && (~isempty(strfind(out, 'RAN')) || ...
                            (~isempty(strfind(out, 'edgediff:outOfMemory')) && ...
                             ~isempty(strfind(out, 'RLIMIT_AS')))), ...
            'status %d: %s', status, out);
  end

  t.group('a build that fails says so');
  brokenDir = tempname();
  notALibrary = [tempname() '.a'];
  fid = fopen(notALibrary, 'w');
  fprintf(fid, 'this is not an archive\n');
  fclose(fid);
  setenv('EDGEDIFF_OPENBLAS64', notALibrary);
  [identifier, message] = errorOf(@() quietBuild(brokenDir, {'edgemax'}));
  setenv('EDGEDIFF_OPENBLAS64', '');
  delete(notALibrary);
  t.same('a link that fails raises build_mex:failed', identifier, 'build_mex:failed');
  t.check('... naming the file that did not build', ...
          ~isempty(strfind(message, fullfile(brokenDir, 'edgemax.mex'))), 'message: %s', message);
  t.same('... and restores CXXFLAGS', getenv('CXXFLAGS'), previousFlags);
  [identifier, message] = errorOf(@() build_mex(brokenDir, {'edgediff', 'edgesum'}));
  t.same('an unknown plug-in name raises build_mex:badInput', identifier, 'build_mex:badInput');
  t.check('... naming it', ~isempty(strfind(message, 'edgesum')), 'message: %s', message);

  removeFolder(outdir);
  removeFolder(brokenDir);
  failures = t.summary();
end

% The names BUILD_DEFINITIONS lists, separated by spaces.
function names = listedDefinitions(srcroot)
  lines = strsplit(fileread(fullfile(srcroot, 'BUILD_DEFINITIONS')), "\n");
  lines = strtrim(lines(~cellfun(@isempty, regexp(lines, '^[A-Z]', 'once'))));
  names = strjoin(lines, ' ');
end

% The octave-cli running this suite.
function path = octaveCli()
  path = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if ~exist(path, 'file')
    path = 'octave-cli';
  end
end

function answer = isFile(path)
  answer = ~isempty(dir(path));
end

% build_mex with its progress lines captured.
function quietBuild(outdir, names)
  evalc('build_mex(outdir, names);');
end

function removeFolder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(folder, 's');
  end
end
